#pragma once
// The names of the virtual audio device, in one place for the microphone bridge that writes into
// it and the installer that creates it. Stored names in the sound server (and the bridge's
// matching by substring) depend on these exact texts.
#include <cstdint>

namespace plat::audio {

// Hardware id the bridge looks for among the present devices.
inline constexpr const char* kVirtualHardwareId = "Sonipipe_83ed7f0e-2028-4956-b0b4-39c76fdaef1d";
// The control device the bridge opens to feed the microphone.
inline constexpr const char* kControlDeviceName = "\\\\.\\sSonipipe";
// Capture side: the driver start matches the short name, the default switch the full one.
inline constexpr const char* kCaptureNameShort = "Lumo Streaming Virtual Audio";
inline constexpr const char* kCaptureNameFull = "麦克风 (Lumo Streaming Virtual Audio)";
// Render side, opened by the bridge's player.
inline constexpr const char* kRenderName = "Norvane Virtual Audio";
// The installer's device id and display name.
inline constexpr const char* kCompatibleId = "TLKVADDS2DHW";
inline constexpr const char* kDeviceDisplayName = "Norvane Virtual Audio Device (WDM)";

// Sound-server object names on Linux (no spaces, stable across installs).
inline constexpr const char* kSourceName = "hlx_virtual_mic";
inline constexpr const char* kSinkName = "hlx_virtual_speaker";
// Properties that carry the hardware id and the installer's compatible id.
inline constexpr const char* kHardwareIdProperty = "device.hardware_id";
inline constexpr const char* kCompatibleIdProperty = "device.compatible_id";
// The sound-server modules that make the virtual device; no others are ever loaded.
inline constexpr const char* kSourceModule = "module-pipe-source";
inline constexpr const char* kSinkModule = "module-null-sink";

// I/O control codes of the control device.
inline constexpr uint32_t kControlCheck = 0x222004;         // 4-byte output, result only
inline constexpr uint32_t kControlQueryRunning = 0x222008;  // 4-byte output, must be 1
inline constexpr uint32_t kControlWriteBlock = 0x22200C;    // input: one 1920-byte block
inline constexpr uint32_t kControlAccess = 0x222010;        // input: the 16-byte access value

// One block of microphone audio as the device takes it.
inline constexpr uint32_t kMicBlockBytes = 1920;

}  // namespace plat::audio

namespace plat::audio {

// The access value the control device requires once per opening before it takes audio.
inline constexpr uint32_t kAccessValue[4] = {0x6D696362u, 0x72696467u, 0x00000780u, 0x00000001u};

}  // namespace plat::audio

#include <string>

namespace plat::audio {

// The private folder of the virtual device's files ($XDG_RUNTIME_DIR/hlx-virtual-audio, else
// /tmp/hlx-virtual-audio-<uid>); the sound server makes the control FIFO in it.
std::string virtual_device_folder();
// The FIFO that stands for the control device.
std::string virtual_control_path();

// Makes the device's folder when it is missing, then checks it as check_virtual_device_folder.
bool make_virtual_device_folder(std::string& reason);
// True when the device's folder is a directory (not a link) of this user that only this user may
// enter (mode 0700); else false with the reason. In a shared folder such as /tmp another local
// user could otherwise make the folder first and put a FIFO of their own in it, and receive the
// microphone's audio.
bool check_virtual_device_folder(std::string& reason);
// Removes what a sound server that is gone left at the control path: a FIFO of this user that
// nobody reads. Anything else there is left alone. False with the reason when it cannot be removed.
bool remove_stale_control_fifo(std::string& reason);

}  // namespace plat::audio
