#include "ui/accessible_name.h"

#include <oleacc.h>

#include <new>

#include "platform/byte_buffer.h"
#include "platform/system_library.h"

namespace {

using CreateStdAccessibleObjectFn = HRESULT(WINAPI*)(HWND, LONG, REFIID, void**);
using LresultFromObjectFn = LRESULT(WINAPI*)(REFIID, WPARAM, IUnknown*);

struct Oleacc {
  bool looked_up;
  CreateStdAccessibleObjectFn create_standard;
  LresultFromObjectFn lresult_from_object;
};
Oleacc g_oleacc = {};

const Oleacc& oleacc() {
  if (!g_oleacc.looked_up) {
    g_oleacc.looked_up = true;
    HMODULE module = load_system_library_safely("oleacc.dll");  // stays loaded for the run
    if (module != nullptr) {
      g_oleacc.create_standard =
          proc_as<CreateStdAccessibleObjectFn>(GetProcAddress(module, "CreateStdAccessibleObject"));
      g_oleacc.lresult_from_object = proc_as<LresultFromObjectFn>(GetProcAddress(module, "LresultFromObject"));
    }
  }
  return g_oleacc;
}

bool is_self(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

// The standard object of a window under another name; everything else is the standard
// object's. Lives on the process heap for as long as a client holds it.
class NamedAccessible final : public IAccessible {
 public:
  NamedAccessible(IAccessible* inner, BSTR name) : refs_(1), inner_(inner), name_(name) {}

  static NamedAccessible* make(IAccessible* inner, const char* name) {
    const int length = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
    BSTR wide = length > 0 ? SysAllocStringLen(nullptr, static_cast<UINT>(length - 1)) : nullptr;
    void* block = wide != nullptr ? heap_alloc(sizeof(NamedAccessible)) : nullptr;
    if (block == nullptr) {
      if (wide != nullptr) SysFreeString(wide);
      return nullptr;
    }
    MultiByteToWideChar(CP_ACP, 0, name, -1, wide, length);
    return new (block) NamedAccessible(inner, wide);
  }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, __uuidof(IAccessible))) {
      *out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) {
      inner_->Release();
      SysFreeString(name_);
      this->~NamedAccessible();
      heap_free(this);
    }
    return static_cast<ULONG>(left);
  }

  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return inner_->GetTypeInfoCount(count); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
    return inner_->GetTypeInfo(index, lcid, info);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
    return inner_->GetIDsOfNames(iid, names, count, lcid, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* info, UINT* arg) override {
    return inner_->Invoke(id, iid, lcid, flags, params, result, info, arg);
  }

  // IAccessible: the name of the object itself is this one's, everything else the inner one's.
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    if (!is_self(child)) return inner_->get_accName(child, name);
    if (name == nullptr) return E_INVALIDARG;
    *name = SysAllocString(name_);
    return *name != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override { return inner_->get_accParent(parent); }
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override { return inner_->get_accChildCount(count); }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
    return inner_->get_accChild(child, out);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    return inner_->get_accValue(child, value);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override {
    return inner_->get_accDescription(child, text);
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    return inner_->get_accRole(child, role);
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    return inner_->get_accState(child, state);
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override { return inner_->get_accHelp(child, help); }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override {
    return inner_->get_accHelpTopic(file, child, topic);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
    return inner_->get_accKeyboardShortcut(child, shortcut);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override { return inner_->get_accFocus(child); }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override { return inner_->get_accSelection(children); }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    return inner_->get_accDefaultAction(child, action);
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override { return inner_->accSelect(flags, child); }
  HRESULT STDMETHODCALLTYPE accLocation(LONG* x, LONG* y, LONG* width, LONG* height, VARIANT child) override {
    return inner_->accLocation(x, y, width, height, child);
  }
  HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
    return inner_->accNavigate(direction, start, end);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* child) override {
    return inner_->accHitTest(x, y, child);
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override { return inner_->accDoDefaultAction(child); }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override { return inner_->put_accName(child, name); }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
    return inner_->put_accValue(child, value);
  }

 private:
  ~NamedAccessible() = default;

  LONG refs_;
  IAccessible* inner_;  // held
  BSTR name_;           // owned
};

}  // namespace

LRESULT accessible_named_object(HWND window, WPARAM wparam, LPARAM lparam, const char* name) {
  const LONG object = static_cast<LONG>(lparam);
  if (window == nullptr || name == nullptr || (object != OBJID_CLIENT && object != OBJID_WINDOW)) {
    return 0;
  }
  const Oleacc& library = oleacc();
  if (library.create_standard == nullptr || library.lresult_from_object == nullptr) return 0;
  IAccessible* standard = nullptr;
  if (FAILED(library.create_standard(window, object, __uuidof(IAccessible), reinterpret_cast<void**>(&standard))) ||
      standard == nullptr) {
    return 0;
  }
  NamedAccessible* named = NamedAccessible::make(standard, name);
  if (named == nullptr) {
    standard->Release();
    return 0;
  }
  const LRESULT result = library.lresult_from_object(__uuidof(IAccessible), wparam, named);
  named->Release();  // the result holds its own reference
  return result > 0 ? result : 0;
}
