#pragma once

#include <dlfcn.h>

// The functions of a shared library that a Qt database driver has loaded
// (libsqlite3, libpq), found in it, never loading it here: the tools link
// neither library, and one that is not loaded has nothing to be asked of.
// The handle stays open, so the library stays loaded while its functions
// are used. Only the record's own sources include this.
namespace record::detail {

class LoadedLibrary {
public:
    explicit LoadedLibrary(const char* soname) : handle_(dlopen(soname, RTLD_LAZY | RTLD_NOLOAD)) {}

    // False, with `function` null, when the library is not loaded or lacks
    // `name`.
    template <typename Function> bool find(const char* name, Function& function) const {
        function = handle_ ? reinterpret_cast<Function>(dlsym(handle_, name)) : nullptr;
        return function != nullptr;
    }

private:
    void* handle_;
};

} // namespace record::detail
