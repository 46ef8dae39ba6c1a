#pragma once

// Whether the writer signed out last: a small file in the sign-in view's profile folder,
// written at a sign-out and removed at the next confirmed sign-in.
//
// At a sign-out the web engine deletes the session's cookies some time later and writes its
// cookie file in batches, so a program ended soon after (a crash, a power cut) would find the
// session on disk at its next start and sign the writer in again. With the marker there, the
// start empties the profile folder before the engine opens it: the remembered cookies, the
// site's stored data and the cache all go, and the writer starts signed out.

#include <filesystem>

namespace nivra {

class SignedOutMarker {
public:
    // `profileFolder` "" (no profile kept between runs): the marker does nothing.
    explicit SignedOutMarker(std::filesystem::path profileFolder);

    bool present() const;
    // At a sign-out, before the engine is told to forget: written whole and flushed. False
    // when it could not be written.
    bool write();
    // At a confirmed sign-in: the profile holds a session worth keeping again.
    bool remove();

    struct Clearing {
        bool signedOut = false;  // the marker was there
        bool complete = true;    // every entry but the marker went
    };
    // At the start, before the engine opens the profile: when the writer signed out last,
    // removes everything the profile folder holds but the marker, which stays until the next
    // sign-in (a start that ends before it clears again).
    Clearing clearProfileIfSignedOut() const;

    static constexpr const char* kFileName = "nivra-signed-out";

private:
    std::filesystem::path m_folder;
};

}  // namespace nivra
