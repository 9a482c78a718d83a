#pragma once

#include "engine/session/HandsetJob.h"
#include "engine/session/HandsetSteps.h"

// Each job a handset's run carries out, over the steps the run lends it.
namespace jobs {

void carryOut(const What& what, session::HandsetSteps& steps);

void identify(session::HandsetSteps& steps);
// The parameter set, with the identity it came with.
void read(session::HandsetSteps& steps);
void diff(const Diff& job, session::HandsetSteps& steps);
void write(const Write& job, session::HandsetSteps& steps);
void sendList(const SendList& job, session::HandsetSteps& steps);
void sendService(const Service& job, session::HandsetSteps& steps);
void calibrate(session::HandsetSteps& steps);
void registerHandset(const Register& job, session::HandsetSteps& steps);

} // namespace jobs
