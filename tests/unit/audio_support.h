#pragma once
// What the audio tests share: fixture paths, captured log lines, sounds made
// from literal frames, and the audio unit started without a device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "talvo/audio/audio.h"
#include "talvo/audio/device.h"
#include "talvo/audio/sound.h"

inline std::string audio_fixture(const std::string& name) {
    return std::string(TALVO_SOURCE_DIR) + "/tests/fixtures/audio/" + name;
}

// The log lines written while it lives (the log writes every line to stdout).
class LogCapture {
public:
    LogCapture() { testing::internal::CaptureStdout(); }
    ~LogCapture() {
        if (!taken_) testing::internal::GetCapturedStdout();
    }
    std::vector<std::string> lines() {
        taken_ = true;
        const std::string text = testing::internal::GetCapturedStdout();
        std::vector<std::string> out;
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            out.push_back(text.substr(start, end - start));
        return out;
    }

private:
    bool taken_ = false;
};

// A sound over literal frames {left, right, left, right ...}, kept by the test.
struct TestSound {
    std::vector<int16_t> data;
    Sound sound;
    explicit TestSound(std::vector<int16_t> samples, uint8_t volume = 128, uint32_t frame_step = 0x10000,
                       uint32_t rate = 44100)
        : data(std::move(samples)) {
        sound.samples = data.data();
        sound.frames = static_cast<uint32_t>(data.size() / 2);
        sound.volume = volume;
        sound.frame_step = frame_step;
        sound.rate = rate;
    }
    TestSound(const TestSound&) = delete;
    TestSound& operator=(const TestSound&) = delete;
};

// A decoded sound released at the end of the test.
struct LoadedSound {
    Sound sound;
    LoadedSound() = default;
    LoadedSound(const LoadedSound&) = delete;
    LoadedSound& operator=(const LoadedSound&) = delete;
    ~LoadedSound() { aud_free_sound(sound); }
};

// The audio unit as the core starts it on a machine without sound, quietly.
class AudioUnit : public testing::Test {
protected:
    void SetUp() override { aud_init_state(1.0, 1.0); }
    void TearDown() override {
        aud_unlock();
        LogCapture quiet;
        aud_shutdown();
    }
    static Channel& channel(int i) { return aud_channels()[i]; }
};
