// The built-in instance manager's list: the running instances read back from the socket files
// of the instance folder, each naming the record that reaches it.
#include "desktop/InstanceList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "client/CommandLine.h"
#include "client/InstanceChannel.h"

using namespace vantorel;
namespace fs = std::filesystem;

namespace {

TEST(InstanceListTest, ListsEveryClientSocketByNameAndRecord) {
    const fs::path runtime =
        fs::temp_directory_path() / ("vantorel-list-" + std::to_string(getpid()));
    fs::create_directories(runtime);
    const char* old = getenv("XDG_RUNTIME_DIR");
    const std::string saved = old ? old : "";
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    fs::create_directories(InstanceChannel::Folder());
    auto touch = [](const std::string& path) { std::ofstream(path) << ""; };
    for (const std::string& name : {std::string("Work Two"), std::string("alpha"),
                                   std::string("Ünïcode/100%"), std::string(150, 'x')})
        touch(InstanceChannel::PathFor(kClientRecordPrefix + name, ".sock"));
    // Not clients, not sockets, or not a name the folder could hold.
    touch(InstanceChannel::PathFor("SomeOtherRecord", ".sock"));
    touch(InstanceChannel::PathFor(kClientRecordPrefix + std::string("alpha"), ".lock"));
    touch(InstanceChannel::Folder() + "/bad%zz.sock");

    const std::vector<RunningInstance> list = ListRunningInstances();
    std::vector<std::string> names;
    for (const RunningInstance& r : list) names.push_back(r.Name);
    // Names are kept in lower case as ASCII folds them; one too long for a socket file is cut
    // and ends in a hash, but its socket is still the one to talk to.
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], "alpha");
    EXPECT_EQ(names[1], "work two");
    EXPECT_EQ(names[2].substr(0, 40), std::string(40, 'x'));
    EXPECT_NE(names[2].find('~'), std::string::npos);
    EXPECT_EQ(names[3], "Ünïcode/100%");
    EXPECT_EQ(list[0].Socket,
              InstanceChannel::PathFor(kClientRecordPrefix + std::string("alpha"), ".sock"));
    EXPECT_EQ(list[1].Socket,
              InstanceChannel::PathFor(kClientRecordPrefix + std::string("Work Two"), ".sock"));
    EXPECT_EQ(list[2].Socket,
              InstanceChannel::PathFor(kClientRecordPrefix + std::string(150, 'x'), ".sock"));

    if (old)
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(runtime);
}

} // namespace
