// File-system type of a path, names the file system refuses, and their 8.3 short form.
#pragma once

int is_fat_drive(const char* path);
int name_accepted(const char* path);
// 1 when name_accepted would hold for path without asking: the current directory's file
// system takes every byte but "/" and NUL in a name of 255 bytes, and the path's
// components and the whole are short enough. 0: ask name_accepted.
int name_surely_accepted(const char* path);
void make_short_name(char* path);
