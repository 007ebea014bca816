// Run-time loading of shared libraries and look-up of their exported functions.
#pragma once

#include <string>

namespace base {

// A loaded library; null when none.
using LibraryHandle = void*;

// A library the plug-in depends on, from a location nobody but the installer or the
// system administrator controls; never from the current working directory.
// Windows: moduleFileName from the folder of the module that holds this code.
// POSIX: systemName, a bare file name, through the dynamic loader's own search.
// Null on failure, with the system's reason in error when error is not null.
LibraryHandle LoadLibraryBesideModule(const char16_t* moduleFileName, const char16_t* systemName,
                                      std::u16string* error);

// Exactly the file at path (a relative path is taken from the current folder, it is
// never searched for). For tests and tools that must choose the file themselves. What
// the library imports comes from its own folder and the system's (Windows).
LibraryHandle LoadLibraryFromPath(const std::u16string& path, std::u16string* error);

// For a program, at its start: every library loaded by name afterwards, and what a
// loaded library imports, comes from the program's own folder and the system's folder,
// never the current folder or PATH (Windows: SetDefaultDllDirectories). POSIX: nothing
// to do (the loader never searches the current folder). False when the system refused.
bool RestrictLibrarySearch();

// The address of an exported function; null when the library does not export it.
void* FindLibrarySymbol(LibraryHandle library, const char* name);

// Releases a handle from one of the loaders; null is ignored.
void UnloadLibrary(LibraryHandle library);

}  // namespace base
