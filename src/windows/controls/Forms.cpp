/*
 * Keeps one registry from window name to window, held by QPointer so that a destroyed window reads
 * as null. find, isRegistered, remember and forget read and edit it. unload closes a named window
 * and drops its entry only when the close is accepted.
 */
#include "windows/controls/Forms.h"

#include "windows/controls/WindowPlace.h"

#include <algorithm>
#include <map>

namespace forms {
namespace {

// A function-local static, so the map is built on first use, whatever order other statics are set
// up in.
std::map<QString, QPointer<QWidget>>& registry() {
    static std::map<QString, QPointer<QWidget>> windows;
    return windows;
}

} // namespace

QWidget* find(const QString& name) {
    const auto it = registry().find(name);
    return it == registry().end() ? nullptr : it->second.data();
}

bool isRegistered(const QWidget* window) {
    return std::any_of(registry().cbegin(), registry().cend(),
                       [window](const auto& entry) { return entry.second == window; });
}

void remember(const QString& name, QWidget* window) {
    registry()[name] = window;
    windowplace::keepOnScreen(window);
}

void forget(QWidget* window) {
    // Removes by pointer, so every name mapped to this window goes at once.
    std::erase_if(registry(), [window](const auto& entry) { return entry.second == window; });
}

bool unload(const QString& name) {
    QWidget* window = find(name);
    // A name with no live window counts as already unloaded.
    if (!window)
        return true;
    // close() also reaches hidden windows, which still run their unload.
    const bool closed = window->close();
    if (closed)
        forget(window);
    return closed;
}

} // namespace forms
