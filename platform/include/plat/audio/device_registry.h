#pragma once
// The device registry the installer works through: the device class an INF file names, the
// present devices of that class, and creating, registering and driving a new device. On Linux
// the "devices" are the sound server's virtual device modules (pipe source and null sink) and
// installing the driver loads them; tests use the scripted double in fake_device_registry.h.
#include <memory>
#include <string>

namespace plat::audio {

struct DeviceClass {
    std::string guid;  // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"
    std::string name;
};

class DeviceRegistry {
public:
    virtual ~DeviceRegistry() = default;
    // Reads the device class from an INF file; false when the file is missing or not valid.
    virtual bool classFromInf(const std::string& infPath, DeviceClass& out) = 0;
    // Takes the present devices of a class as the working set; false when they cannot be listed.
    virtual bool openDeviceSet(const DeviceClass& deviceClass) = 0;
    // The first compatible id of set member `index`; false when there is no such member.
    virtual bool compatibleId(int index, std::string& out) = 0;
    virtual bool removeDevice(int index) = 0;
    // A new member of the set, then its compatible ids, then its registration.
    virtual bool createDevice(const DeviceClass& deviceClass) = 0;
    virtual bool setCompatibleIds(const std::string& id) = 0;
    virtual bool registerDevice() = 0;
    virtual void closeDeviceSet() = 0;
    // Installs the INF's driver on every device matching the id.
    virtual bool updateDriver(const std::string& id, const std::string& infPath) = 0;
    // The last failure's code (0: none) and its text.
    virtual int lastError() const = 0;
    virtual std::string errorText(int code) const = 0;
};

// The system's own registry (the sound server on Linux).
std::unique_ptr<DeviceRegistry> make_device_registry();

}  // namespace plat::audio
