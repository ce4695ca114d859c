/*
 * Drives a DeviceRegistry through the replacement of the device; the registry holds the state
 * between calls, so their order matters. The class read from the INF opens a device set, in which
 * the old device is sought and the new one created, given its id and registered. The driver is
 * then matched by compatible id, with the set already closed. Progress goes to the caller's
 * callback, while error codes are also printed to standard output.
 */
#include "DriverInstaller.h"

#include <strings.h>

#include <cstdio>

#include "plat/audio/virtual_audio_names.h"

namespace sndsetup {

namespace {

// Upper bound of the index scan, which has no other end when no old device matches.
constexpr int kMaxDevices = 1024;

// The pattern must hold exactly one %s. Results over 4095 characters are cut, not overflowed.
std::string format(const char* pattern, const std::string& value) {
    char text[4096];
    std::snprintf(text, sizeof text, pattern, value.c_str());
    return text;
}

}  // namespace

// Called after a step whether it succeeded or not, since code 0 prints nothing.
void ReportLastError(const plat::audio::DeviceRegistry& registry, const char* call) {
    const int code = registry.lastError();
    if (code == 0) return;
    std::printf("%s failed with error %d: %s\n", call, code, registry.errorText(code).c_str());
    std::fflush(stdout);
}

// With "tlkvad.inf" and "/opt/snd/setup" the cut after the last slash gives "/opt/snd/tlkvad.inf";
// a program path without a slash leaves the name unchanged.
std::string MakeModulePath(const std::string& name, const std::string& programPath) {
    if (name.size() > 2 && name[1] == ':') return name;
    if (!name.empty() && name[0] == '/') return name;
    const auto slash = programPath.rfind('/');
    return (slash == std::string::npos ? std::string() : programPath.substr(0, slash + 1)) + name;
}

int InstallDriver(plat::audio::DeviceRegistry& registry, const std::string& infPath, const ShowText& show,
                  const WaitMs& wait) {
    namespace names = plat::audio;
    show("Now the system installs the virtual device 'NR Virtual Audio Device'");
    wait(5000);

    plat::audio::DeviceClass deviceClass;
    if (!registry.classFromInf(infPath, deviceClass)) {
        show(format("Cannot load inf file: %s.\n", infPath));
        return -1;
    }
    if (!registry.openDeviceSet(deviceClass)) {
        show("Cannot open target catalog.\n");
        return -2;
    }
    for (int index = 0; index < kMaxDevices; ++index) {
        std::string id;
        // An index that yields no id is skipped rather than ending the scan, so a gap cannot hide
        // a later device.
        if (!registry.compatibleId(index, id)) continue;
        if (strcasecmp(id.c_str(), names::kCompatibleId) != 0) continue;
        // Only the first old device is removed.
        const bool removed = registry.removeDevice(index);
        ReportLastError(registry, "SetupDiRemoveDevice");
        if (!removed) {
            // From here on, each early return must close the set first.
            registry.closeDeviceSet();
            show(format("Cannot remove old device: %s.\n", names::kDeviceDisplayName));
            return -3;
        }
        show(format("Removed old device: %s.\n", names::kDeviceDisplayName));
        break;
    }
    const bool created = registry.createDevice(deviceClass);
    ReportLastError(registry, "SetupDiCreateDeviceInfo");
    if (!created) {
        registry.closeDeviceSet();
        show(format("Cannot allocate new device: %s.\n", names::kCompatibleId));
        return -4;
    }
    const bool identified = registry.setCompatibleIds(names::kCompatibleId);
    ReportLastError(registry, "SetupDiSetDeviceRegistryProperty");
    if (!identified) {
        registry.closeDeviceSet();
        show(format("Cannot set device identifier: %s.\n", names::kCompatibleId));
        return -5;
    }
    const bool registered = registry.registerDevice();
    ReportLastError(registry, "SetupDiCallClassInstaller");
    // Closed before the result is tested, so success and failure share this one call.
    registry.closeDeviceSet();
    if (!registered) {
        show(format("Cannot install device: %s.\n", names::kCompatibleId));
        return -6;
    }
    if (!registry.updateDriver(names::kCompatibleId, infPath)) {
        ReportLastError(registry, "UpdateDriverForPlugAndPlayDevices");
        // The reason goes into the window too: the standard output line has no console to go to.
        const int code = registry.lastError();
        show(format("Cannot install device: %s.\n", names::kCompatibleId) +
             (code != 0 ? registry.errorText(code) + "\n" : std::string()));
        return -7;
    }
    show(format("Device: \"%s\" installed successfully.\n", names::kDeviceDisplayName));
    return 0;
}

}  // namespace sndsetup
