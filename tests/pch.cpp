// SPDX-License-Identifier: GPL-3.0-or-later
// Nothing of its own: the object that GoogleTest's precompiled header is made with.
