#pragma once
// The process-wide object that stands for the loaded plug-in library. The
// first host request creates it (starting the framework), plug-in instances
// keep it alive by reference, and the last release destroys it (stopping the
// framework); a later request starts everything again.
#include <atomic>
#include <cstdint>

#include "core/concurrency/YCriticalSection.h"
#include "core/concurrency/YEvent.h"
#include "core/strings/YString.h"
#include "io/streams/YFileStream.h"

class YModule : public YTrackedObject {
public:
    YModule();
    ~YModule() override;

    virtual void SetName(const YString& name) { name_ = name; }
    // Records the library's own path and the data folder name; derived
    // modules that override it call this first.
    virtual void Initialize();
    virtual bool QueryFlag() { return false; }

    void AddRef() { references_.fetch_add(1, std::memory_order_relaxed); }
    int32_t GetReferences() const { return references_.load(std::memory_order_relaxed); }

    const YString& GetName() const { return name_; }
    const YString& GetDllPath() const { return dllPath_; }
    // The module is shared by every instance, and each names the folder as
    // it is made, on whichever thread the host makes it: the name is read
    // and written whole under its own lock.
    YString GetDataFolderName() const;
    // Set before Initialize to choose another folder than the library's name.
    void SetDataFolderName(const YString& name);
    YConsoleStream& GetConsole() { return console_; }

    // The vendor's per-user folder of sub; when it is missing, the global
    // one (useGlobalWhenMissing) or the user folder after creating it.
    static YString GetDataPath_User(const YString& sub, bool useGlobalWhenMissing);
    // The vendor's machine-wide folder of sub, created when possible.
    static YString GetDataPath_Global(const YString& sub);
    // A file in this module's per-user folder (created when missing); with
    // copyFromGlobal a missing file is first copied from the global folder.
    YString GetDataPath_File_User(const YString& file, bool copyFromGlobal) const;
    YString GetDataPath_File_Global(const YString& file) const;
    // The same directly in the vendor folder, for files that all of the
    // vendor's plug-ins share.
    static YString GetVendorDataPath_File_User(const YString& file, bool copyFromGlobal);
    static YString GetVendorDataPath_File_Global(const YString& file);

protected:
    // The full path of the loaded library, which Initialize records and
    // beside which it looks for the resource file. Tests point it elsewhere
    // so that each one reads its own resource file.
    virtual YString LocateLibrary() const;

private:
    friend void YModuleDecRef(YModule* module);
    friend void YModuleLetGo(YModule* module);
    int32_t Release() { return references_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

    std::atomic<int32_t> references_{0};
    YString name_;
    YString dllPath_;
    mutable YCriticalSection folderLock_;
    YString dataFolderName_;
    YConsoleStream console_;
};

// Builds the product's module (the product installs its own; without one a
// plain YModule is made). It names the module with SetName.
using YModuleFactory = YModule* (*)(const YString& name);
void SetProductModuleFactory(YModuleFactory factory);

// The module registered under name (letter case does not matter), created,
// registered and initialised on the first request. Adds no reference.
YModule* YModuleGetOrCreate(const YString& name);
// As YModuleGetOrCreate, and adds a reference while the table is locked, so
// that no release on another thread can destroy the module in between.
YModule* YModuleAcquire(const YString& name);
YModule* YModuleFind(const YString& name);
// Drops a reference; the last one removes and destroys the module, and the
// last module shuts the library down. Never throws.
void YModuleDecRef(YModule* module);
// Drops a reference taken by YModuleAcquire and leaves the module
// registered even when it was the last: what a creation that failed leaves
// (the next instance reuses it). Never throws.
void YModuleLetGo(YModule* module);

// Builds the library-wide objects (registry, worker pools, event queue,
// file-type filter lists, scratch buffers, module table) in a fixed order so
// that process exit destroys them in the reverse one. Runs by itself while
// the library is loaded; calling it again changes nothing.
void InitLibraryState();
