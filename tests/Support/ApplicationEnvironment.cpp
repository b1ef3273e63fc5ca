// The tests of the windows run inside one QApplication on the offscreen platform: the models hop back
// to the UI thread through the application's event queue, and the views need a GUI application.
// Linked into each test binary that shows a window.
#include <errno.h>

#include <chrono>
#include <memory>

#include <QApplication>
#include <gtest/gtest.h>

#include "SorvelBase/Concurrency/Offload.h"

namespace {

class ApplicationEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override
    {
        // Work a test left on the shared pool (a listing, a scan, a snapshot write) ends before the
        // statics it uses.
        sorvel::waitForPoolIdle(std::chrono::seconds(20));
        application_.reset();
    }

private:
    int argc_ = 1;
    char* argv_[2] = {program_invocation_short_name, nullptr};
    std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] const auto* const environment =
    testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace
