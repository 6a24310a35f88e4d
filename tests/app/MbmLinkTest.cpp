// The Motherboard Monitor library loaded as a shared object built by the test.
#include <gtest/gtest.h>

#include <cstdlib>

#include "AppTestSupport.h"
#include "desktop/MbmLink.h"

using namespace vantorel;

namespace {

TEST(MbmLinkTest, LoadsTheLibraryAndCallsItsEntryPoints) {
    // The libraries are compiled at run time, so the test is skipped rather than failed when no
    // `cc` is found.
    if (system("command -v cc >/dev/null 2>&1") != 0) GTEST_SKIP() << "a C compiler is needed";
    vantorel::testing::TempFolder dir;
    // Start returns the incremented counter and Stop sets it to 10. The first Start gives 1, and a
    // Start after Stop gives 11, which shows both entry points were reached.
    dir.Write("mbm.c", "static int calls; int Start(void) { return ++calls; } void Stop(void) { calls = 10; }\n");
    // A library that exports neither Start nor Stop.
    dir.Write("nostart.c", "int Other(void) { return 1; }\n");
    ASSERT_EQ(system(("cc -shared -fPIC -o '" + dir / "MbmLaunch.so" + "' '" + dir / "mbm.c" + "'").c_str()), 0);
    ASSERT_EQ(system(("cc -shared -fPIC -o '" + dir / "nostart.so" + "' '" + dir / "nostart.c" + "'").c_str()), 0);

    SharedMbmLibrary lib(dir / "MbmLaunch.so");
    int result = 0;
    EXPECT_FALSE(lib.Start(result));  // not loaded yet
    ASSERT_TRUE(lib.Load());
    ASSERT_TRUE(lib.Start(result));
    EXPECT_EQ(result, 1);
    lib.Stop();
    ASSERT_TRUE(lib.Start(result));
    EXPECT_EQ(result, 11);

    SharedMbmLibrary noStart(dir / "nostart.so");
    ASSERT_TRUE(noStart.Load());
    EXPECT_FALSE(noStart.Start(result));
    noStart.Stop();  // no entry point: nothing happens

    // A library path that was never built: Load fails and the object stays unloaded.
    SharedMbmLibrary missing(dir / "missing.so");
    EXPECT_FALSE(missing.Load());
    EXPECT_FALSE(missing.Loaded());
}

}  // namespace
