// File-system type of a path, names the file system refuses, and their 8.3 short form.
#pragma once

int is_fat_drive(const char* path);
int name_accepted(const char* path);
void make_short_name(char* path);
