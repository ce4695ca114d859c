/*
 * Imitates a device registry in memory, with devices as a plain list of compatible ids. Most calls
 * go through step, which records the name and applies the matching fail switch. A device joins the
 * list only when updateDriver succeeds, not when it is created or registered.
 */
#include "audio/fake_device_registry.h"

namespace plat::audio {

bool FakeDeviceRegistry::step(const std::string& name, bool failing) {
    calls.push_back(name);
    errorCode = failing ? 13 : 0;
    return !failing;
}

bool FakeDeviceRegistry::classFromInf(const std::string&, DeviceClass& out) {
    // Filled in before the switch is applied, so out is set on failure too.
    out = {"{4d36e96c-e325-11ce-bfc1-08002be10318}", "MEDIA"};
    return step("classFromInf", fail.inf);
}
bool FakeDeviceRegistry::openDeviceSet(const DeviceClass&) {
    return step("openDeviceSet", fail.set);
}
bool FakeDeviceRegistry::compatibleId(int index, std::string& out) {
    // Bypasses step: running through the indexes until false adds nothing to calls and keeps
    // errorCode.
    if (index < 0 || index >= static_cast<int>(devices.size())) return false;
    out = devices[index];
    return true;
}
bool FakeDeviceRegistry::removeDevice(int index) {
    if (!step("removeDevice " + std::to_string(index), fail.remove)) return false;
    devices.erase(devices.begin() + index);
    return true;
}
bool FakeDeviceRegistry::createDevice(const DeviceClass&) {
    return step("createDevice", fail.create);
}
bool FakeDeviceRegistry::setCompatibleIds(const std::string& id) {
    createdId = id;
    return step("setCompatibleIds", fail.ids);
}
bool FakeDeviceRegistry::registerDevice() {
    return step("registerDevice", fail.registration);
}
void FakeDeviceRegistry::closeDeviceSet() {
    calls.push_back("closeDeviceSet");
}
bool FakeDeviceRegistry::updateDriver(const std::string& id, const std::string&) {
    if (!step("updateDriver", fail.update)) return false;
    devices.push_back(id);
    return true;
}

}  // namespace plat::audio
