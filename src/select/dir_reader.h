// A directory reader that takes a complete snapshot of a directory when it is opened.
#pragma once
#include <cstdint>

struct DirNode {
    char* name;
    DirNode* next;
};

struct DirListing {
    DirNode* first;
    DirNode* cursor;
};

struct DirEntry {
    int16_t name_length;
    char name[256];
};

DirListing* open_dir(const char* path);
DirEntry* read_dir(DirListing* listing);
void close_dir(DirListing* listing);
