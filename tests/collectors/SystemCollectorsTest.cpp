/*
 * Registers the system collectors into a fresh ClassRegistry and checks each of its six entries.
 * Each is created by its lower-cased class name and must report its own class name and default
 * text. Loading a section that holds only Type and saving it again must write every setting's
 * default, in a fixed order.
 */
#include "collectors/SystemCollectors.h"

#include <gtest/gtest.h>

#include "FakeSystemTree.h"
#include "model/ClassRegistry.h"
#include "model/SourceBase.h"
#include "support/Text.h"

using namespace vantorel;

namespace {

TEST(SystemCollectorsTest, RegistersEverySourceWithItsDefaults) {
    fake::FakeSystemTree tree;
    fake::DefaultRootGuard guard(tree.Root());
    ClassRegistry registry;
    RegisterSystemCollectors(registry);
    struct Case {
        const char* Type;
        const char* DefaultText;
        const char* Saved; // SaveToIni after loading a section that holds only Type
    };
    const Case cases[] = {
        {"TPerfmonCollector", "Perfmon: %v",
         "Path=\t\nFromIndex=0\nToIndex=0\nFactor=0\nAllowConvert=0\n"},
        {"TMemoryCollector", "Free Memory: %v mb",
         "BaseValue=MegaBytes\nResultType=Free Mem\nMemoryType=Physical\n"},
        {"TDriveSpaceCollector", "Free: %v mb",
         "DirPath=C:\\\nResultType=Free Space\nBaseValue=MegaBytes\n"},
        {"TUptimeCollector", "Uptime: %v", "Config=%dd %hh %mm %ss\n"},
        {"TLaptopBatteryCollector", "Laptop Battery: %v", "Config=%p (%rhh %rmm %rss)\n"},
        {"TTotalNetCollector", "Total Value: %v",
         "ResultType=Total Sent\nBaseValue=MegaBytes\nNetworkCard=0|\nResetOnReboot=0\n"},
    };
    // Exactly the six listed classes, so a new registration needs a case here.
    EXPECT_EQ(registry.Entries().size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Type);
        // Looked up by the lower-cased name, while ClassName keeps the original case.
        auto source = registry.CreateSource(LowerCase(c.Type));
        ASSERT_TRUE(source);
        EXPECT_STREQ(source->ClassName(), c.Type);
        EXPECT_EQ(source->DefaultText(), c.DefaultText);
        auto ini = TMemIniFile::FromText(std::string("[Source 0]\nType=") + c.Type + "\n");
        source->LoadFromIni(ini, "Source 0");
        TMemIniFile saved;
        source->SaveToIni(saved, "Source 0");
        // The whole saved text is compared with key order included, so a key added, dropped or
        // moved fails the case.
        EXPECT_EQ(saved.GetText(), std::string("[Source 0]\nType=") + c.Type + "\n" + c.Saved);
        EXPECT_FALSE(source->IsNullSource());
    }
}

} // namespace
