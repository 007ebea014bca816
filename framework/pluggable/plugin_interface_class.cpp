/*
 * Obtains an interface of another module through the organizer's function pointers on
 * construction, forwards calls to the held handle and gives it back on destruction.
 */
#include "pluggable/plugin_interface_class.h"

#include "common/result_codes.h"

PluginInterfaceClass::PluginInterfaceClass(SPluginInterfaceOrganizer* organizer, uint32_t moduleID,
                                           uint32_t interfaceID)
    : m_pOrganizer(organizer) {
  if (m_pOrganizer == nullptr || m_pOrganizer->pfnQueryInterface == nullptr) return;
  m_hInterface = m_pOrganizer->pfnQueryInterface(m_pOrganizer, PluginInterfaceID{moduleID, interfaceID});
  m_bValid = m_hInterface != nullptr;
}

PluginInterfaceClass::~PluginInterfaceClass() {
  if (m_pOrganizer != nullptr && m_pOrganizer->pfnReleaseInterface != nullptr) {
    m_pOrganizer->pfnReleaseInterface(m_pOrganizer, m_hInterface);
  }
}

int32_t PluginInterfaceClass::CallFunc(uint32_t funcID, void* request, void* reply) const {
  // m_bValid is set only after the organizer was found non-null, so m_pOrganizer can be
  // dereferenced here without a test of its own.
  if (!m_bValid || m_pOrganizer->pfnCallFunc == nullptr) return rts::kErrUnavailable;
  return m_pOrganizer->pfnCallFunc(m_pOrganizer, m_hInterface, funcID, request, reply);
}
