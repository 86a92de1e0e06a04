#pragma once
// The packed project file "data.tvo" and the project record.
#include <cstdint>
#include <string>

struct Project {
    std::string name;
    std::string path;
    std::string title;
    std::string developer;
    std::string package;
    std::string icon;
    std::string data_file_path;
};

extern Project g_project;

std::string prj_load(const std::string& path);
std::string prj_read_file(const std::string& path);
void prj_unload();
void prj_report();
void prj_get_info(std::string* title, std::string* developer);
void prj_set_path(const std::string& path);
void prj_scramble(uint32_t seed, uint8_t* block, size_t length);
void prj_unscramble(uint8_t* block, size_t length, uint8_t* out);
