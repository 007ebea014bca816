// Holds one interface of another host module, obtained through the organizer, and
// releases it when destroyed.
#pragma once

#include <cstdint>

#include "tarn/tarn_types.h"

class PluginInterfaceClass {
 public:
  // A null organizer gives a holder without a handle.
  PluginInterfaceClass(SPluginInterfaceOrganizer* organizer, uint32_t moduleID, uint32_t interfaceID);
  // Releases the handle through the organizer, also a null one.
  virtual ~PluginInterfaceClass();
  PluginInterfaceClass(const PluginInterfaceClass&) = delete;
  PluginInterfaceClass& operator=(const PluginInterfaceClass&) = delete;

  bool IsValid() const { return m_bValid; }
  SPluginInterfaceOrganizer* Organizer() const { return m_pOrganizer; }
  void* Handle() const { return m_hInterface; }
  // The organizer's pfnCallFunc on the held handle; 0xe0ff000d without a handle.
  int32_t CallFunc(uint32_t funcID, void* request, void* reply) const;

 private:
  SPluginInterfaceOrganizer* m_pOrganizer;
  void* m_hInterface = nullptr;
  bool m_bValid = false;
};
