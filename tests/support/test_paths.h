#pragma once

// Files of the checkout and of the build tree that tests read or start. Each is defined only in
// the test targets that use it, by nivra_test_paths() in CMake, in a small generated source:
// kept off the compile lines, the checkout's own paths no longer differ between clones and
// worktrees, so ccache reuses the test objects everywhere.
namespace nivra::test::paths {

const char* standInScript();           // tests/stand_in/stand_in.py
const char* httpTestServer();          // tests/support/http_test_server.py
const char* tlsServerScript();         // tests/reliability/tls_server.py
const char* testData();                // tests/data
const char* sourceDir();               // the checkout's root
const char* publicDir();               // public/, the pages as written
const char* pagesFolder();             // the pages as the build places them beside the program
const char* conversionReferenceDir();  // the reference conversions the build writes
const char* jsonConformanceDir();      // the JSON parsing suite's files
const char* qtEngineLibrary();         // the Qt engine library of this build
const char* program();                 // the test build of the program (nivra_driven)
const char* screenshotDir();           // where the GUI tests leave their screenshots

}  // namespace nivra::test::paths
