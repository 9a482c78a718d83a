/*
 * Hands a handset's job to the function for whichever alternative the variant holds, passing each
 * the run's steps, through which it asks the handset, reports what it found and ends with a
 * status.
 */
#include "engine/session/Jobs.h"

#include "engine/platform/Overloaded.h"

namespace jobs {

void carryOut(const What& what, session::HandsetSteps& steps) {
    std::visit(Overloaded{
                   [&](const Identify&) { identify(steps); },
                   [&](const Read&) { read(steps); },
                   [&](const Diff& job) { diff(job, steps); },
                   [&](const Write& job) { write(job, steps); },
                   [&](const SendList& job) { sendList(job, steps); },
                   [&](const Service& job) { sendService(job, steps); },
                   [&](const Calibrate&) { calibrate(steps); },
                   [&](const Register& job) { registerHandset(job, steps); },
               },
               what);
}

} // namespace jobs
