#include "io/module/YModule.h"

#include "core/concurrency/YThreadPool.h"
#include "core/containers/YScratchBufferPool.h"
#include "core/containers/YStringMap.h"
#include "core/errors/YException.h"
#include "io/files/YFile.h"
#include "io/files/YFileFilterList.h"
#include "io/module/YLibraryRegistry.h"
#include "platform/FloatingPoint.h"
#include "platform/SystemFolders.h"

namespace {

YModule* CreatePlainModule(const YString& name) {
    auto* module = new YModule;
    module->SetName(name);
    return module;
}

std::atomic<YModuleFactory> productFactory{CreatePlainModule};

// Modules by name, compared without regard to letter case. Changed only
// under the registry's module-table lock. The table owns its modules: at
// process exit it deletes those that a host never released.
class ModuleTableHolder {
public:
    ~ModuleTableHolder() { table.ClearBuckets(false, true); }
    YObjectTable<YModule> table;
};

YObjectTable<YModule>& ModuleTable() {
    static ModuleTableHolder holder;
    return holder.table;
}

YModule* GetOrCreateLocked(const YString& name) {
    if (YModule* found = ModuleTable().Find(name)) return found;
    YModule* module = nullptr;
    try {
        module = productFactory.load()(name);
    } catch (...) {
        // A module that failed half-way leaves the library as it found it.
        if (ModuleTable().GetEntryCount() == 0) YLibraryRegistry::Get().Shutdown();
        throw;
    }
    ModuleTable().Add(name, module);
    module->Initialize();
    return module;
}

// Built while the library is being loaded, before any entry point runs.
[[maybe_unused]] const bool libraryStateBuilt = (InitLibraryState(), true);

// Reads the resource file beside the library ("Reverb.so" -> "Reverb.yrf")
// when nothing is built in; a missing file is no error.
void LoadResourceFile(YResourceLibrary& resources, const YString& libraryPath) {
    if (resources.GetChildCount() > 0 || resources.GetAttributeCount() > 0) return;
    const YString file = YFile::ChangeExtension(libraryPath, YString::Literal("yrf"));
    if (YFile::Exists(file)) resources.LoadFromFile(file);
}

}  // namespace

void InitLibraryState() {
    // Each object is a function-local static, so it is destroyed at exit in
    // the reverse order of this list. The module table comes last: modules
    // that a host never released are deleted first, while the registry, the
    // pools, the event queue and the scratch buffers they may use still
    // stand. The code pages are constant tables that need no building.
    YLibraryRegistry::Get();
    // Builds the global lock now, leaving it inactive as it is at load:
    // module destructors at exit still take it.
    SetGlobalLockActive(false);
    GetSharedThreadPool();
    GetHighPriorityThreadPool();
    GetGuiEventQueue();
    GetAudioFileFilters();
    GetImageFileFilters();
    GetTextFileFilters();
    YScratchBufferPool::Shared();
    ModuleTable();
}

void SetProductModuleFactory(YModuleFactory factory) { productFactory.store(factory ? factory : CreatePlainModule); }

YModule::YModule() {
    // Sockets, COM and the processor dispatch of the vector library need no
    // start-up here.
    YLibraryRegistry::Get().LoadBuiltinResources();
    lh::platform::SetFlushToZero(true);
    lh::platform::SetDenormalsAreZero(true);
}

YModule::~YModule() = default;

void YModule::Initialize() {
    GuardedCall("YModule::Initialize", [&] {
        dllPath_ = LocateLibrary();
        {
            YScopedLock hold(folderLock_);
            if (dataFolderName_.IsEmpty()) dataFolderName_ = YFile::GetFileNameWithoutExtension(dllPath_);
        }
        LoadResourceFile(YLibraryRegistry::Get().GetResourceLibrary(), dllPath_);
    });
}

YString YModule::LocateLibrary() const { return YFile::GetFullPath(FromSystemText(lh::platform::OwnModulePath())); }

YModule* YModuleGetOrCreate(const YString& name) {
    YScopedLock lock(YLibraryRegistry::Get().GetModuleTableLock());
    return GetOrCreateLocked(name);
}

YModule* YModuleAcquire(const YString& name) {
    YScopedLock lock(YLibraryRegistry::Get().GetModuleTableLock());
    YModule* module = GetOrCreateLocked(name);
    module->AddRef();
    return module;
}

YModule* YModuleFind(const YString& name) {
    YScopedLock lock(YLibraryRegistry::Get().GetModuleTableLock());
    return ModuleTable().Find(name);
}

void YModuleDecRef(YModule* module) {
    GuardedCall("YModuleDecRef", [&] {
        // The count and the table change together under the lock, so a
        // concurrent request never finds a module that is being destroyed.
        YLibraryRegistry& registry = YLibraryRegistry::Get();
        YScopedLock lock(registry.GetModuleTableLock());
        if (module->Release() > 0) return;
        const YString name = module->GetName();
        ModuleTable().Remove(name, false);
        if (ModuleTable().GetEntryCount() == 0) registry.Shutdown();
    });
}

void YModuleLetGo(YModule* module) {
    YScopedLock lock(YLibraryRegistry::Get().GetModuleTableLock());
    module->Release();
}

// ---- Data folders ----

namespace {

constexpr int32_t kUserVendorFolder = 1;
constexpr int32_t kCommonVendorFolder = 0;

void CreateQuietly(const YString& path, const char* where) {
    GuardedCall(where, [&] { YFile::CreatePath(path); });
}

void CopyQuietly(const YString& source, const YString& target, const char* where) {
    GuardedCall(where, [&] { YFile::CopyFileOrFolder(source, target); });
}

}  // namespace

YString YModule::GetDataPath_User(const YString& sub, bool useGlobalWhenMissing) {
    const YString path = YFile::GetFullPath(YFile::JoinPath(YFile::GetSpecialFolder(kUserVendorFolder), sub));
    if (YFile::Exists(path)) return path;
    if (useGlobalWhenMissing) return GetDataPath_Global(sub);
    CreateQuietly(path, "YModule::GetDataPath_User");
    return path;
}

YString YModule::GetDataPath_Global(const YString& sub) {
    const YString path = YFile::GetFullPath(YFile::JoinPath(YFile::GetSpecialFolder(kCommonVendorFolder), sub));
    // Usually needs rights a plain user lacks; failing is expected then.
    CreateQuietly(path, "YModule::GetDataPath_Global");
    return path;
}

YString YModule::GetDataFolderName() const {
    YScopedLock hold(folderLock_);
    return dataFolderName_;
}

void YModule::SetDataFolderName(const YString& name) {
    YScopedLock hold(folderLock_);
    dataFolderName_ = name;
}

YString YModule::GetDataPath_File_User(const YString& file, bool copyFromGlobal) const {
    const YString path = YFile::JoinPath(GetDataPath_User(GetDataFolderName(), false), file);
    if (copyFromGlobal && !YFile::Exists(path))
        CopyQuietly(GetDataPath_File_Global(file), path, "YModule::GetDataPath_File_User");
    return path;
}

YString YModule::GetDataPath_File_Global(const YString& file) const {
    return YFile::JoinPath(GetDataPath_Global(GetDataFolderName()), file);
}

YString YModule::GetVendorDataPath_File_User(const YString& file, bool copyFromGlobal) {
    const YString path = YFile::JoinPath(GetDataPath_User(YString(), false), file);
    if (copyFromGlobal && !YFile::Exists(path))
        CopyQuietly(GetVendorDataPath_File_Global(file), path, "YModule::GetDataPath_File_User");
    return path;
}

YString YModule::GetVendorDataPath_File_Global(const YString& file) {
    return YFile::JoinPath(GetDataPath_Global(YString()), file);
}
