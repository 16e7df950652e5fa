#pragma once
// One persist function per record walks the record's members through IKVPersist; the same
// function reads the record when handed a reader and writes it when handed a writer.
// Calling protocol: BeginObject; per member Key(name) then exactly one value (String, Uint, Int,
// a nested object, or an array); EndObject. An array is n = BeginArray(current count), then the
// caller resizes its container to n and persists n elements, then EndArray: a writer returns the
// count it was given, a reader the count found in the text. Nothing here reports an error.
#include <cstdint>
#include <string>

namespace VEK {

// Objects live on their users' stacks and are never deleted through this interface.
class IKVPersist {
public:
    virtual bool IsReader() = 0;
    virtual void String(std::string& value) = 0;
    virtual void Uint(uint32_t& value) = 0;
    virtual void Int(int32_t& value) = 0;
    virtual void BeginObject() = 0;
    virtual void Key(const char* name) = 0;
    virtual void EndObject() = 0;
    virtual uint32_t BeginArray(uint32_t count) = 0;
    virtual void EndArray() = 0;

protected:
    ~IKVPersist() = default;
};

} // namespace VEK
