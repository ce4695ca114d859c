/*
 * Gives each depth test a fresh CPU device with its context, a known set of settings and helpers
 * that build textures. The constructor fills in the settings and then creates the device, which
 * the texture helpers need. Tests and derived fixtures change the settings afterwards, before they
 * create an estimator.
 */
#pragma once
// A CPU device, settings and depth textures for the estimators' tests.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "plat/gpu/device.h"
#include "settings/PluginPrivateSettings.h"
#include "settings/PluginSettings.h"

struct DepthFixtureBase : ::testing::Test {
    DepthFixtureBase() {
        // Fields not set below are zero, not leftover memory. `privateSettings` is not touched and
        // keeps its own defaults.
        std::memset(&settings, 0, sizeof settings);
        settings.eyeWidth = 64;
        settings.eyeHeight = 64;
        settings.fov = 90.0f;
        settings.nearClipPlane = 0.1f;
        settings.farClipPlane = 300.0f;
        settings.positionScaleZ = 1.0f;
        settings.interPupilDistance = 0.064f;
        EXPECT_EQ(plat::gpu::create_device(nullptr, device.put()), plat::S_OK);
        device->GetImmediateContext(context.put());
    }

    plat::gpu::Ref<plat::gpu::Texture2D> MakeTexture(plat::gpu::PixelFormat format, uint32_t width, uint32_t height,
                                                     const void* pixels, uint32_t rowBytes) {
        plat::gpu::TextureDesc desc;
        desc.width = width;
        desc.height = height;
        desc.format = format;
        desc.bind_flags = plat::gpu::kBindShaderResource;
        plat::gpu::Ref<plat::gpu::Texture2D> texture;
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and so can't be
        // used in a function that returns a texture.
        EXPECT_EQ(device->CreateTexture2D(desc, pixels, rowBytes, texture.put()), plat::S_OK);
        return texture;
    }

    // A 16-bit depth buffer holding one depth value (0..1) everywhere.
    plat::gpu::Ref<plat::gpu::Texture2D> UniformDepth(float value, uint32_t width, uint32_t height) {
        // Adding 0.5 rounds to the nearest step: 0.5 becomes 32768 and 1.0 becomes 65535. Values
        // outside 0..1 don't fit into 16 bits.
        std::vector<uint16_t> pixels(static_cast<size_t>(width) * height,
                                     static_cast<uint16_t>(value * 65535.0f + 0.5f));
        return MakeTexture(plat::gpu::PixelFormat::R16_UNORM, width, height, pixels.data(), width * 2);
    }

    PluginSettings settings;
    HLX::PluginPrivateSettings privateSettings;
    plat::gpu::Ref<plat::gpu::Device> device;
    plat::gpu::Ref<plat::gpu::DeviceContext> context;
};
