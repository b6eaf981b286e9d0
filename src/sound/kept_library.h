#pragma once

// A shared library opened with dlopen for the rest of the program, and its functions looked up
// by name. Every fault is said on stderr in the program's words, with what it means for the
// user: "zenrik: cannot load NAME (why); CONSEQUENCE" when the library is not there, and
// "zenrik: NAME has no SYMBOL; CONSEQUENCE" for each function it lacks.
//
// Threads: one thread uses an instance; the library itself stays loaded (never dlclose'd), so
// the functions found stay valid on every thread.

#include <dlfcn.h>
#include <type_traits>

class KeptLibrary
{
public:
    // Opens `file`; `name` is how the messages call the library.
    KeptLibrary(const char *file, const char *name, const char *consequence);

    bool opened() const { return handle_ != nullptr; }
    // Whether the library opened and every function looked up so far was found.
    bool complete() const { return opened() && complete_; }

    // Sets `fn` to the library's function `symbol`, nullptr (and the fault said) where it has
    // none. The library must have opened.
    template <typename Fn> void find(Fn *&fn, const char *symbol)
    {
        static_assert(std::is_function_v<Fn>, "find() fills a function pointer");
        fn = reinterpret_cast<Fn *>(::dlsym(handle_, symbol));
        if (!fn)
            missing(symbol);
    }

private:
    void missing(const char *symbol);

    void *handle_ = nullptr;
    const char *name_;
    const char *consequence_;
    bool complete_ = true;
};
