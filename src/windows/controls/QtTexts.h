#pragma once

// Qt's own texts (file dialogs, their buttons and columns) in German, like
// every other text of the tool, whatever the system's language. False when
// Qt's German translation is not installed: the texts stay English then.
namespace qttexts {

bool useGerman();

} // namespace qttexts
