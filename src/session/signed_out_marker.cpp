/*
 * Keeps a marker file in the profile folder and, while it is there, can empty the folder around
 * it. Clearing leaves the marker itself in place, so an incomplete clearing can be repeated until
 * remove() is called. With an empty folder path nothing is touched, and write() and remove()
 * report success.
 */
#include "session/signed_out_marker.h"

#include <cerrno>
#include <vector>
#include <system_error>

#include "files/atomic_write.h"
#include "files/disk.h"

namespace nivra {

namespace fs = std::filesystem;

SignedOutMarker::SignedOutMarker(fs::path profileFolder) : m_folder(std::move(profileFolder)) {}

bool SignedOutMarker::present() const {
    std::error_code error;
    // symlink_status does not follow links, so even a dangling link of that name counts as
    // present.
    return !m_folder.empty() && fs::exists(fs::symlink_status(m_folder / kFileName, error));
}

bool SignedOutMarker::write() {
    if (m_folder.empty()) {
        return true;
    }
    // The content says what the file is to whoever finds it; only its presence counts.
    return !writeFileAtomically(m_folder / kFileName,
                                "The writer signed out: the next start forgets the sign-in.\n");
}

bool SignedOutMarker::remove() {
    if (m_folder.empty()) {
        return true;
    }
    const fs::path marker = m_folder / kFileName;
    if (disk().unlink(marker.c_str()) != 0) {
        // A marker that was already gone counts as removed.
        return errno == ENOENT;
    }
    syncFolder(m_folder.c_str());
    return true;
}

SignedOutMarker::Clearing SignedOutMarker::clearProfileIfSignedOut() const {
    Clearing result;
    result.signedOut = present();
    if (!result.signedOut) {
        return result;
    }
    std::error_code error;
    std::vector<fs::path> entries;
    // Collected first, so that nothing is deleted from the folder while it is being iterated.
    for (fs::directory_iterator it(m_folder, error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().filename() != kFileName) {
            entries.push_back(it->path());
        }
    }
    // Taken before the loop, where remove_all overwrites `error`; one failed entry makes the
    // result incomplete, but the rest are still tried.
    result.complete = !error;
    for (const fs::path& entry : entries) {
        // remove_all takes a symbolic link itself, never what it points to.
        fs::remove_all(entry, error);
        result.complete = result.complete && !error;
    }
    syncFolder(m_folder.c_str());
    return result;
}

}  // namespace nivra
