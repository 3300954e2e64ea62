// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// While it lives, the calling thread is held to the rights of files and folders as any
// user is, root included: it drops CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH from its
// effective capabilities and takes them back at its end. With it, chmod 000 makes a file
// or folder unreadable for the tests whoever runs them. Capabilities belong to a thread:
// only work done on the calling thread is held to the rights.
class PlainFileRights
{
public:
    PlainFileRights();
    ~PlainFileRights();
    PlainFileRights(const PlainFileRights&) = delete;
    PlainFileRights& operator=(const PlainFileRights&) = delete;

private:
    bool m_dropped = false;
    unsigned m_effective[2] = {0, 0};
};
