// Members of the match engine that its interface does not reach, named
// through a pointer to the member, which an explicit instantiation may
// take: a tag type for each, whose friend returns the pointer. Used in a
// source file's unnamed namespace, where the template is (an explicit
// instantiation is made in the template's own namespace):
//   APMP_ENGINE_MEMBER(StartTypeTag, int32_t, icu::RegexPattern, fStartType);
//   pattern.*memberOf(StartTypeTag{})
#pragma once

namespace {

template <typename Tag, typename Tag::Member member>
struct APMPEngineMemberAccess {
  friend typename Tag::Member memberOf(Tag) { return member; }
};

}  // namespace

#define APMP_ENGINE_MEMBER(Tag, Type, Class, member) \
  struct Tag {                                      \
    using Member = Type Class::*;                   \
    friend Member memberOf(Tag);                    \
  };                                                \
  template struct APMPEngineMemberAccess<Tag, &Class::member>
