#pragma once
// A scripted device registry: devices by compatible id, and a switch to fail each step.
#include <string>
#include <vector>

#include "plat/audio/device_registry.h"

namespace plat::audio {

class FakeDeviceRegistry : public DeviceRegistry {
public:
    struct Fail {
        bool inf = false, set = false, remove = false, create = false, ids = false, registration = false,
             update = false;
    };
    Fail fail;
    std::vector<std::string> devices;  // first compatible id of each present device
    std::vector<std::string> calls;    // every call, in order
    std::string createdId;             // the id given to the new device
    int errorCode = 0;

    bool classFromInf(const std::string& infPath, DeviceClass& out) override;
    bool openDeviceSet(const DeviceClass& deviceClass) override;
    bool compatibleId(int index, std::string& out) override;
    bool removeDevice(int index) override;
    bool createDevice(const DeviceClass& deviceClass) override;
    bool setCompatibleIds(const std::string& id) override;
    bool registerDevice() override;
    void closeDeviceSet() override;
    bool updateDriver(const std::string& id, const std::string& infPath) override;
    int lastError() const override { return errorCode; }
    std::string errorText(int code) const override { return "fake error " + std::to_string(code); }

private:
    bool step(const std::string& name, bool failing);
};

}  // namespace plat::audio
