// The application's tests run inside one QApplication on the offscreen platform, as the models and
// windows expect a running application object on the main thread.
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
        // Work a test left on the shared pool (a listing under way) ends before the statics it uses.
        sorvel::waitForPoolIdle(std::chrono::seconds(10));
        application_.reset();
    }

private:
    int argc_ = 1;
    char name_[12] = "test_Sorvel";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] const auto* const environment =
    testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace
