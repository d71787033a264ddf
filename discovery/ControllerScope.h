// The discovery controller for the length of a scope: taken when the scope
// begins, released (with its catalogue and found list) however it ends.
// The command and the privileged helper each run one search in one scope.
#pragma once

class FontCheckCtrl;

class ControllerScope {
  public:
    ControllerScope();
    ~ControllerScope();
    ControllerScope(const ControllerScope&) = delete;
    ControllerScope& operator=(const ControllerScope&) = delete;

    FontCheckCtrl* operator->() const { return m_ctrl; }
    FontCheckCtrl& operator*() const { return *m_ctrl; }

  private:
    FontCheckCtrl* m_ctrl;
};
