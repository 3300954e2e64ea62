// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlainFileRights.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

// Reads or sets the calling thread's capabilities, which the constructor lowers and the destructor
// restores; the 0 in the header means the calling thread, and version 3 spreads each set over two
// 32-bit words.
bool capabilities(bool set, __user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(set ? SYS_capset : SYS_capget, &header, data) == 0;
}

} // namespace

PlainFileRights::PlainFileRights()
{
    __user_cap_data_struct data[2] = {};
    if (!capabilities(false, data))
        return;
    m_effective[0] = data[0].effective;
    m_effective[1] = data[1].effective;
    // Only the effective set loses the two bits. They stay permitted, which is what lets the
    // destructor raise them again.
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    m_dropped = capabilities(true, data);
}

PlainFileRights::~PlainFileRights()
{
    if (!m_dropped)
        return;
    __user_cap_data_struct data[2] = {};
    if (!capabilities(false, data))
        return;
    data[0].effective = m_effective[0];
    data[1].effective = m_effective[1];
    capabilities(true, data);
}
