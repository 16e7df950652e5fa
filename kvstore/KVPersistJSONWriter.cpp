#include "kvstore/KVPersistJSONWriter.h"

namespace VEK {

std::string KVPersist_JSONWriter::GetText() const
{
    return std::string(m_Buffer.GetString(), m_Buffer.GetSize());
}

void KVPersist_JSONWriter::String(std::string& value)
{
    m_Writer.String(value.c_str());  // up to the first NUL
}

} // namespace VEK
