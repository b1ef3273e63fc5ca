// What `make run` and `make test` build, read from the commands make would run (`make -n`): the program
// alone for run, everything (tests and the modules' sanitizer copies) for test.
#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {

// The lines `make -n TARGET` prints in the source folder, with a build folder that is never made.
std::string plannedCommands(const std::string& target)
{
    std::string command = std::string("make -n -C '") + SORVEL_SOURCE_DIR + "' " + target +
                          " BUILD=/nonexistent/sorvel-build JOBS=3 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string output;
    std::array<char, 4096> chunk{};
    while (pipe && std::fgets(chunk.data(), chunk.size(), pipe.get()) != nullptr) {
        output += chunk.data();
    }
    return output;
}

TEST(MakeTargets, RunBuildsTheProgramAloneAndTestBuildsEverything)
{
    const std::string build = "cmake --build /nonexistent/sorvel-build -j 3";
    auto run = plannedCommands("run");
    EXPECT_NE(run.find(build + " --target sorvel\n"), std::string::npos) << run;
    EXPECT_NE(run.find("/nonexistent/sorvel-build/Sorvel/sorvel"), std::string::npos) << run;
    auto test = plannedCommands("test");
    EXPECT_NE(test.find(build + "\n"), std::string::npos) << test;
    EXPECT_NE(test.find("ctest --test-dir /nonexistent/sorvel-build"), std::string::npos) << test;
}

} // namespace
