// Address lists: one column of a semicolon-separated file appended to the
// link queue as start items.
#pragma once

// Appends field `pos` (counted from 0) of every record of `szFile` to the
// queue. Header lines (those before the first line beginning with '2') are
// skipped. Returns 0 when the file was read to its end, -1 when it cannot be
// opened, after showing a message box naming it.
int ImportList(const char* szFile, int pos);

// Appends every line of `szFile` to the queue as a start item: one address a
// line, white space around it dropped; empty lines and lines beginning with
// '#' are passed over, and so is a line too long to be queued. Returns as
// ImportList does.
int ImportLines(const char* szFile);

// When set, asked for each address either import would queue, in the list's
// order; an address it answers false for is not queued.
extern bool (*pfnTakeStartItem)(const char* address);
