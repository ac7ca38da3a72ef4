#pragma once
// Where things are: this library's own file, the current folder, the user's
// home and the special folders the framework keeps its data in.
//
// Paths are UTF-8, '/'-separated, absolute and without a trailing '/' (the
// root itself is "/"); an empty text means "no such folder here".
#include <string>

namespace lh::platform {

inline constexpr const char* kVendorName = "Veltrane";

// Special folders by index. Windows knows them by shell folder; on Linux the
// per-user ones follow the XDG base and user directories of the process's own
// user, and the machine-wide vendor folder is /usr/local/share/Veltrane.
enum class SpecialFolder : int {
    CommonVendorData = 0,      // /usr/local/share/Veltrane
    UserVendorData = 1,        // $XDG_CONFIG_HOME/Veltrane (~/.config/Veltrane)
    Profile = 2,               // $HOME
    CommonDocuments = 3,       // none on Linux: the user's documents
    Documents = 4,             // XDG_DOCUMENTS_DIR
    ProgramFiles = 5,          // /opt
    CommonProgramFiles = 6,    // none
    CommonStartMenu = 7,       // /usr/share/applications
    StartMenu = 8,             // $XDG_DATA_HOME/applications
    CommonPrograms = 9,        // /usr/share/applications
    Programs = 10,             // $XDG_DATA_HOME/applications
    CommonDesktop = 11,        // none
    Desktop = 12,              // XDG_DESKTOP_DIR
    System = 13,               // none
    CommonVendorLibrary = 14,  // /usr/local/share/Veltrane/LIB
    Fonts = 15,                // /usr/share/fonts
    Downloads = 16,            // XDG_DOWNLOAD_DIR
    Music = 17,                // XDG_MUSIC_DIR
    Videos = 18,               // XDG_VIDEOS_DIR
    Pictures = 19,             // XDG_PICTURES_DIR
    Temporary = 20,            // $TMPDIR or /tmp
};
inline constexpr int kSpecialFolderCount = 21;

// The folder of an index 0..20, resolved afresh from the environment on each
// call (callers cache); empty for an index outside the table or a folder that
// has no meaning here.
std::string GetSpecialFolder(int index);
std::string GetSpecialFolder(SpecialFolder folder);

// The user's home: $HOME when absolute, else the password database entry of
// the effective user; empty when neither is known.
std::string HomeFolder();

// The full path of the shared library (or executable) holding this code.
std::string OwnModulePath();

// The process's current folder; empty (with the last error set) on failure.
std::string CurrentFolder();

}  // namespace lh::platform
