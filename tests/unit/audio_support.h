#pragma once
// What the audio tests share: fixture files, sounds made from literal frames,
// and the audio unit started without a device in a game folder of its own,
// with a packed project loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files_fixture.h"
#include "talvo/audio/audio.h"
#include "talvo/audio/device.h"
#include "talvo/audio/sound.h"
#include "talvo/files/file.h"
#include "talvo/files/project.h"

inline std::string audio_fixture(const std::string& name) {
    return std::string(TALVO_SOURCE_DIR) + "/tests/fixtures/audio/" + name;
}

inline std::string read_fixture(const std::string& name) {
    std::ifstream in(audio_fixture(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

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

// The audio unit as the core starts it on a machine without sound.
class AudioTest : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        file_clear_watch();
        pack({});
        aud_init_state(1.0, 1.0);
    }
    void TearDown() override {
        aud_unlock();
        aud_shutdown();
        prj_unload();
        FilesTest::TearDown();
    }

    // Loads a packed project holding these files.
    void pack(const std::vector<PackedEntry>& entries) {
        std::string bytes, error;
        ASSERT_TRUE(prj_write({"Test", "Tester", "main.lua"}, entries, "test", &bytes, &error)) << error;
        ASSERT_TRUE(prj_load_bytes(bytes, "data.tvo", &error)) << error;
    }
    // Copies a fixture into the game folder.
    void put_fixture(const std::string& relative, const std::string& name) const { put(relative, read_fixture(name)); }
    // Sets a file's modification time to a fixed moment, as an edit would.
    void set_time(const std::string& relative, int seconds) const {
        std::filesystem::last_write_time(root_ + relative,
                                         std::filesystem::file_time_type(std::chrono::seconds(1700000000 + seconds)));
    }

    // Log lines written after a mark taken with log_mark().
    size_t log_mark() const { return log_text().size(); }
    std::vector<std::string> log_since(size_t mark) const {
        const std::string text = log_text().substr(mark);
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }

    static Channel& channel(int i) { return aud_channels()[i]; }
};
