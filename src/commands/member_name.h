// The name under which a file is stored, and the key by which names are matched.
#pragma once
#include <string>

enum StoredNameResult {
    NAME_AS_GIVEN = 0,      // stored as the path reads (separators aside)
    NAME_PREFIX_DROPPED = 1,  // a leading "/" or ".." component was dropped
    NAME_CLIMBS = 2         // a ".." further in: the file cannot be stored
};

// The member name of path with "\\" as its separator and without the leading "/", "./"
// and "../" components that would make it unsafe or impossible to extract. ("./" alone
// is dropped without a result of its own: it changes nothing.)
StoredNameResult stored_member_name(const char* path, std::string* name);
// name with every "/" written as "\\": the form in which names are compared exactly.
std::string name_key(const char* name);
// The order of stored names: compare_names, ties by their bytes, so that names that
// differ only in letter case still have one order.
int member_name_order(const std::string& a, const std::string& b);
