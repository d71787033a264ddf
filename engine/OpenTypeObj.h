// Small common base of the engine's objects: a kind number.
#pragma once

#include <cstdint>

class OpenTypeObj {
public:
    OpenTypeObj() = default;
    virtual ~OpenTypeObj() = default;
    OpenTypeObj(const OpenTypeObj&) = delete;
    OpenTypeObj& operator=(const OpenTypeObj&) = delete;

    int32_t getObjectType() const { return m_ObjectType; }
    void setObjectType(int32_t type) { m_ObjectType = type; }

protected:
    int32_t m_ObjectType = -1;
};
