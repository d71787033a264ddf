/*
 * Pairs each controller get with a single release, since copying is deleted.
 */
#include "discovery/ControllerScope.h"

#include "discovery/FontCheckCtrl.h"

ControllerScope::ControllerScope() : m_ctrl(FontCheckCtrl::getFontCheckCtrl()) {}

ControllerScope::~ControllerScope() { FontCheckCtrl::releaseFontCheckCtrl(); }
