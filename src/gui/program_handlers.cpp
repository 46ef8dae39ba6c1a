/*
 * Works out where the drafts, recent files, sign-in profile, pasted pictures, settings and account
 * stores lie, and passes these places with the startup file to the wiring that fills the events.
 */
#include "gui/program_handlers.h"

#include <QFile>

#include "drafts/draft_folder.h"
#include "folders/program_folders.h"
#include "gui/sign_in_profile.h"
#include "local_files/recent_files.h"
#include "settings/settings_file.h"
#include "store/account_key.h"
#include "wiring/program_wiring.h"

namespace nivra {

void installProgramHandlers(AppContext& context, MainWindowEvents& events,
                            const std::string& startupFile) {
    // The profile's folder is named through Qt; the rest of the wiring is headless.
    ProgramOptions options;
    options.startupFile = startupFile;
    // The profile folder comes as a QString, so encodeName() turns it into the bytes the file
    // system uses for names.
    wireProgramHandlers(
        context, events,
        {.draftsFolder = draftsRoot(),
         .recentFilesFile = recentFilesPath(),
         .signInProfile = QFile::encodeName(signInProfileFolder()).toStdString(),
         .pastedPictures = (programFolder(ProgramFolder::State) / "pasted-pictures").string(),
         .settingsFile = settingsFilePath().string(),
         .accountStores = storesFolder().string()},
        options);
}

}  // namespace nivra
