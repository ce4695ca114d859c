/*
 * Fixes a 1684-byte binary layout that is shared with hosts. The assertions after the struct pin
 * its size and each field's offset, so a change that moves a field stops the build. The members
 * have no defaults, so code that creates a block must fill or zero it before reading it.
 */
#pragma once
// The settings block that hosts read (GetPluginSettings) and replace (SetPluginSettings).
// Strings are NUL-terminated within their field.
#include <cstddef>
#include <cstdint>

struct PluginSettings {
    int32_t eyeWidth;
    int32_t eyeHeight;
    int32_t fps;
    float fov;
    float nearClipPlane;
    float farClipPlane;
    int32_t localRendering;
    int32_t poseFeederMode;  // 0 keyboard and mouse, 1 file, 2 network
    // Each text field holds at most 511 characters plus the NUL. The three together take bytes 32
    // to 1567, which puts interPupilDistance at 1568.
    char inputFile[512];
    char outputFile[512];
    char controllerOutputFile[512];
    float interPupilDistance;
    float initialOffsetX;
    float initialOffsetY;
    float initialOffsetZ;
    float initialOffsetPitch;
    float initialOffsetYaw;
    float initialOffsetRoll;
    float positionScaleX;
    float positionScaleY;
    float positionScaleZ;
    int32_t transparentBackground;
    int32_t antiAliasingMode;
    float minThreshhold;
    float edgeThreshhold;
    float edgeSharpness;
    int32_t audioMode;
    int32_t portL;
    int32_t portR;
    int32_t mtu;
    int32_t posePort;
    int32_t debugOverlay;
    // Room for four characters and the NUL, ending at byte 1657.
    char sink[5];  // "rtp" or "file"
    // Names the gap that aligns audioPort to four bytes: 1657 + 3 = 1660.
    uint8_t padding[3];
    int32_t audioPort;
    int32_t logLevel;
    int32_t streamingWidth;
    int32_t streamingHeight;
    int32_t portEvent;
    // Keeps the block at 1684 bytes; four-byte alignment alone would let it end at 1680.
    uint32_t reserved;  // never written; zero
};

// The size alone would miss a reordering: swapping eyeWidth and eyeHeight still gives 1684 bytes,
// and only the offset checks catch it. A change to another type of equal width, such as int32_t to
// float, passes them all, so field types need the same care as their order.
static_assert(sizeof(PluginSettings) == 1684);
static_assert(offsetof(PluginSettings, eyeWidth) == 0);
static_assert(offsetof(PluginSettings, eyeHeight) == 4);
static_assert(offsetof(PluginSettings, fps) == 8);
static_assert(offsetof(PluginSettings, fov) == 12);
static_assert(offsetof(PluginSettings, nearClipPlane) == 16);
static_assert(offsetof(PluginSettings, farClipPlane) == 20);
static_assert(offsetof(PluginSettings, localRendering) == 24);
static_assert(offsetof(PluginSettings, poseFeederMode) == 28);
static_assert(offsetof(PluginSettings, inputFile) == 32);
static_assert(offsetof(PluginSettings, outputFile) == 544);
static_assert(offsetof(PluginSettings, controllerOutputFile) == 1056);
static_assert(offsetof(PluginSettings, interPupilDistance) == 1568);
static_assert(offsetof(PluginSettings, initialOffsetX) == 1572);
static_assert(offsetof(PluginSettings, initialOffsetY) == 1576);
static_assert(offsetof(PluginSettings, initialOffsetZ) == 1580);
static_assert(offsetof(PluginSettings, initialOffsetPitch) == 1584);
static_assert(offsetof(PluginSettings, initialOffsetYaw) == 1588);
static_assert(offsetof(PluginSettings, initialOffsetRoll) == 1592);
static_assert(offsetof(PluginSettings, positionScaleX) == 1596);
static_assert(offsetof(PluginSettings, positionScaleY) == 1600);
static_assert(offsetof(PluginSettings, positionScaleZ) == 1604);
static_assert(offsetof(PluginSettings, transparentBackground) == 1608);
static_assert(offsetof(PluginSettings, antiAliasingMode) == 1612);
static_assert(offsetof(PluginSettings, minThreshhold) == 1616);
static_assert(offsetof(PluginSettings, edgeThreshhold) == 1620);
static_assert(offsetof(PluginSettings, edgeSharpness) == 1624);
static_assert(offsetof(PluginSettings, audioMode) == 1628);
static_assert(offsetof(PluginSettings, portL) == 1632);
static_assert(offsetof(PluginSettings, portR) == 1636);
static_assert(offsetof(PluginSettings, mtu) == 1640);
static_assert(offsetof(PluginSettings, posePort) == 1644);
static_assert(offsetof(PluginSettings, debugOverlay) == 1648);
static_assert(offsetof(PluginSettings, sink) == 1652);
// Shows that sink is followed directly by the named bytes, with no hidden gap.
static_assert(offsetof(PluginSettings, padding) == 1657);
static_assert(offsetof(PluginSettings, audioPort) == 1660);
static_assert(offsetof(PluginSettings, logLevel) == 1664);
static_assert(offsetof(PluginSettings, streamingWidth) == 1668);
static_assert(offsetof(PluginSettings, streamingHeight) == 1672);
static_assert(offsetof(PluginSettings, portEvent) == 1676);
// The last field starts at 1680 and takes four bytes, so no tail padding follows it.
static_assert(offsetof(PluginSettings, reserved) == 1680);
