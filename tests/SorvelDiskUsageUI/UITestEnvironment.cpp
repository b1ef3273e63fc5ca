// The window's tests run inside one QApplication on the offscreen platform: the model hops back to the
// UI thread through the application's event queue, and the views need a GUI application.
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
        // A scan or a snapshot write a test left behind ends before the statics it uses.
        sorvel::waitForPoolIdle(std::chrono::seconds(20));
        application_.reset();
    }

private:
    int argc_ = 1;
    char name_[24] = "test_SorvelDiskUsageUI";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] const auto* const environment =
    testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace
