// Runs a pose receiver until it has taken POSES head poses (or BOUND seconds passed) and
// prints what it learnt, for tests that place it in a network namespace of its own:
//   pose_receiver_probe PORT REMOTE_ADDR POSES BOUND
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "pose/HLXPoseReceiver.h"

namespace {

class CountingCallback : public IPoseCallback {
public:
    void OnHmdPose(const PoseState* state) override { poses += state ? 1 : 0; }
    void OnControllerPose(uint32_t, const ControllerPose* pose) override { controllers += pose ? 1 : 0; }
    std::atomic<int> poses{0};  // the receiver's thread counts while main watches
    std::atomic<int> controllers{0};
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: pose_receiver_probe PORT REMOTE_ADDR POSES BOUND\n");
        return 2;
    }
    PluginSettings settings{};
    settings.poseFeederMode = HLX::HLXPoseReceiver::kModeNetwork;
    settings.posePort = std::atoi(argv[1]);
    CountingCallback callback;
    HLX::HLXPoseReceiver receiver(3, &settings, argv[2]);
    receiver.SetFrameRate(72.0f);
    receiver.SetPoseCallback(&callback);
    const int wanted = std::atoi(argv[3]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(std::atof(argv[4]));
    while (callback.poses < wanted && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    PoseRecord pose{};
    receiver.GetPose(&pose);
    ControllerPose controller{};
    receiver.GetControllerPose(&controller, 1);
    receiver.SetPoseCallback(nullptr);
    std::printf("receiving=%d\naddress=%s\nvalid=%d\nposes=%d\ncontrollers=%d\ncontroller1x=%.3f\nlatency=%lld\n",
                receiver.IsReceiving() ? 1 : 0, receiver.GetHeadsetAddress().c_str(), pose.valid, callback.poses.load(),
                callback.controllers.load(), static_cast<double>(controller.position[0]),
                static_cast<long long>(receiver.Tracker().LatencyAverageUs()));
    return 0;
}
