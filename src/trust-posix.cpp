// Which links are followed, and who owns and may read the new list: quorvexcfg-security(7),
// case by case, from the statuses a walk gathered.
#include "trust-posix.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

namespace {

// A runner who may read, write or give away anyone's files could take over a list as root
// can, so it is bound as root is.
bool is_root(const runner_ids& runner) {
  return runner.user == 0 || runner.overrides_files;
}

// Whether owner is in {member, root}.
bool in_set(uid_t owner, uid_t member, const runner_ids& runner) {
  return owner != runner.overflow && (owner == 0 || owner == member);
}

bool in_runner_groups(gid_t group, const runner_ids& runner) {
  return group == runner.group ||
         std::find(runner.groups.begin(), runner.groups.end(), group) != runner.groups.end();
}

// From a sticky folder of S's to its entry, the next folder of the walk: nobody else may
// remove or rename that entry there, nor move in a folder in its place, so long as it is the
// runner's or root's (anyone else's there may have been made first by a squatter). Whether
// the step could count, were that next folder one that only S can change:
bool sticky_step_into(std::span<const walked_folder> walk, std::size_t at, uid_t member,
                      const runner_ids& runner) {
  const walked_folder& folder = walk[at];
  if ((folder.mode & S_ISVTX) == 0 || !in_set(folder.owner, member, runner)) return false;
  if (at + 1 >= walk.size()) return false;
  const walked_folder& next = walk[at + 1];
  return next.entered_by_name && next.device == folder.device &&
         in_set(next.owner, runner.user, runner);
}

// The first of the first count folders of walk whose step to the next vouches for nothing
// (neither it, nor the folder a sticky step of it goes into, can be changed only by S), or
// none: the one loop behind the decisions and behind why they refuse.
std::optional<std::size_t> first_step_not_vouching(std::span<const walked_folder> walk,
                                                   std::size_t count, uid_t member,
                                                   const runner_ids& runner) {
  for (std::size_t at = 0; at < count && at < walk.size(); ++at) {
    if (changed_only_by(walk[at], member, runner)) continue;
    if (sticky_step_into(walk, at, member, runner) &&
        changed_only_by(walk[at + 1], member, runner)) {
      continue;
    }
    return at;
  }
  return std::nullopt;
}

// Nothing counts as placed by anyone where the path from "/" to any folder of the walk is not
// known.
bool whole_path_known(std::span<const walked_folder> walk) {
  return !walk.empty() && std::all_of(walk.begin(), walk.end(), [](const walked_folder& folder) {
    return folder.path_known;
  });
}

// An entry of the last folder of walk.
bool placed_only_by(std::span<const walked_folder> walk, uid_t entry_owner, uid_t member,
                    const runner_ids& runner) {
  return in_set(entry_owner, member, runner) && whole_path_known(walk) &&
         !first_step_not_vouching(walk, walk.size(), member, runner);
}

// The last folder of walk, whoever it belongs to.
bool place_vouched(std::span<const walked_folder> walk, uid_t member, const runner_ids& runner) {
  return whole_path_known(walk) && !first_step_not_vouching(walk, walk.size() - 1, member, runner);
}

// Whether a folder of the runner's own fails only because the runner's own group may write it.
bool only_own_group_writes(const walked_folder& folder, const runner_ids& runner) {
  return folder.path_known && folder.owner == runner.user && folder.owner != runner.overflow &&
         (folder.mode & S_IWOTH) == 0 && (folder.mode & S_IWGRP) != 0 &&
         folder.group == runner.group;
}

// The folder that the first step of walk that {runner, root} cannot vouch for fails by:
// itself, or the one a sticky folder fails to step into; none where all vouch.
std::optional<walked_folder> first_unvouched(std::span<const walked_folder> walk,
                                             const runner_ids& runner) {
  const std::optional<std::size_t> at =
      first_step_not_vouching(walk, walk.size(), runner.user, runner);
  if (!at) return std::nullopt;
  return sticky_step_into(walk, *at, runner.user, runner) ? walk[*at + 1] : walk[*at];
}

// Whether that folder fails only because the runner's own group may write it: a private
// group, as on umask 002 systems, counts as others all the same, and chmod g-w mends it.
bool own_group_may_write(std::span<const walked_folder> walk, const runner_ids& runner) {
  const std::optional<walked_folder> failing = first_unvouched(walk, runner);
  return failing && only_own_group_writes(*failing, runner);
}

// Whether that folder is the overflow user's, as a user namespace shows every owner it does
// not map: nothing there can be vouched for, whoever asks.
bool unmapped_on_the_way(std::span<const walked_folder> walk, const runner_ids& runner) {
  const std::optional<walked_folder> failing = first_unvouched(walk, runner);
  return failing && failing->owner == runner.overflow;
}

// (o3)'s words: a runner that is root only by its capabilities is told so.
refusal why_root_refuses(const list_facts& facts, const runner_ids& runner) {
  if (runner.user != 0) {
    return facts.old ? refusal::capable_run_as_list_owner : refusal::capable_run_as_folder_owner;
  }
  return facts.old ? refusal::run_as_list_owner : refusal::run_as_folder_owner;
}

// The folder that holds the list, the walk's last.
const walked_folder& list_folder(const list_facts& facts) {
  return facts.walk.back();
}

file_access access_of(const old_list& old) {
  const bool has_acl = old.access.found == acl_reading::state::present;
  return {old.owner, old.group, has_acl ? old.access.entries : acl_of_mode(old.mode)};
}

// Where its ACL is not known, the group bits (its mask, then) bound every entry.
bool others_may_read(const old_list& old) {
  if (old.access.found == acl_reading::state::unknown) return (old.mode & 044) != 0;
  return anyone_else_reads(access_of(old));
}

// Whether each who could read the old list, entry by entry, reads the new one too, or who
// not. Its owner, where that is not the new list's owner, is taken to read it through the
// group the list had, where the new list has that group and gives it read, and the run can
// tell that the owner is in that group: else a service account named in the folder's ACL,
// outside the group, would lose its list without a word.
refusal who_is_left_out(const file_access& old, const file_access& now, membership in_group) {
  for (const acl_entry& entry : old.entries) {
    bool kept = true;
    switch (entry.tag) {
      case ACL_USER_OBJ:
        if (!user_reads(old, old.owner) || user_reads(now, old.owner)) break;
        if (now.group != old.group || !group_reads(now, old.group))
          return refusal::readers_left_out;
        if (in_group == membership::unknown) return refusal::owner_group_unknown;
        if (in_group == membership::not_member) return refusal::owner_not_in_group;
        break;
      case ACL_GROUP_OBJ:
        kept = !group_reads(old, old.group) || group_reads(now, old.group);
        break;
      case ACL_USER:
        kept = !user_reads(old, entry.id) || user_reads(now, entry.id);
        break;
      case ACL_GROUP:
        kept = !group_reads(old, entry.id) || group_reads(now, entry.id);
        break;
      case ACL_OTHER:
        kept = !others_read(old) || others_read(now);
        break;
      default:
        break;
    }
    if (!kept) return refusal::readers_left_out;
  }
  return refusal::none;
}

// (b): the folder's default ACL says what a new file there gets, and only its owner or root
// can say it; it takes the list where the folder's place is vouched for, the new file's
// group is the folder's or gets nothing (else it is the runner's primary group, which may be
// everyone's), and it neither widens a private list nor narrows a shared one. None where it
// does, else why not, in the order that a person would mend it.
refusal why_not_shared(const list_facts& facts, uid_t new_owner) {
  if (!place_vouched(facts.walk, facts.runner.user, facts.runner)) {
    return refusal::place_not_vouched;
  }
  if (facts.folder_default.found == acl_reading::state::none) return refusal::would_narrow;
  if (facts.folder_default.found == acl_reading::state::unknown) return refusal::folder_acl_unknown;
  const walked_folder& folder = list_folder(facts);
  const bool set_group_id = (folder.mode & S_ISGID) != 0;
  const file_access now{new_owner, set_group_id ? folder.group : facts.runner.group,
                        acl_created_from(facts.folder_default.entries, 0660)};
  if (!set_group_id && gives_group_anything(now, now.group)) return refusal::not_set_group_id;
  if (!facts.old) return refusal::none;
  const old_list& old = *facts.old;
  if (old.access.found == acl_reading::state::unknown) return refusal::list_acl_unknown;
  if (!anyone_else_reads(access_of(old))) return refusal::would_narrow;
  return who_is_left_out(access_of(old), now, facts.old_owner_in_group);
}

bool shared_by_folder(const list_facts& facts, uid_t new_owner) {
  return why_not_shared(facts, new_owner) == refusal::none;
}

// (o1): root keeps the owner of a list that nobody but its owner and root could have put
// there.
bool root_keeps_old_owner(const list_facts& facts) {
  return is_root(facts.runner) && facts.old &&
         placed_only_by(facts.walk, facts.old->owner, facts.old->owner, facts.runner);
}

struct owner_choice {
  owner_rule rule = owner_rule::runner;
  uid_t owner = 0;
  std::optional<gid_t> group;
  refusal why = refusal::none;
};

owner_choice decide_owner(const list_facts& facts) {
  const runner_ids& runner = facts.runner;
  if (!is_root(runner)) return {owner_rule::runner, runner.user, std::nullopt};
  const walked_folder& folder = list_folder(facts);
  if (root_keeps_old_owner(facts)) {
    return {owner_rule::old_owner, facts.old->owner, facts.old->group};
  }
  // (o2): so that root does not leave a list its user cannot use.
  if (!facts.old && folder.owner != 0 && changed_only_by(folder, folder.owner, runner) &&
      place_vouched(facts.walk, folder.owner, runner)) {
    return {owner_rule::folder_owner, folder.owner, folder.group};
  }
  // (o3): root never takes over, nor leaves its own list in, a place of another user's that
  // it cannot vouch for, unless the folder shares it.
  const uid_t owner = facts.old ? facts.old->owner : folder.owner;
  const bool another_user_s_list_or_folder = owner != 0 && owner != runner.user;
  if (another_user_s_list_or_folder && !shared_by_folder(facts, runner.user)) {
    return {owner_rule::refused, runner.user, std::nullopt, why_root_refuses(facts, runner)};
  }
  return {owner_rule::runner, runner.user, std::nullopt};
}

struct access_choice {
  access_rule rule = access_rule::owner_only;
  refusal why = refusal::none;
};

// A user keeps the old group only where they are in it, or where a set-group-ID folder
// gives the new file that group.
bool group_can_be_kept(const list_facts& facts) {
  const gid_t group = facts.old->group;
  const walked_folder& folder = list_folder(facts);
  return is_root(facts.runner) || in_runner_groups(group, facts.runner) ||
         ((folder.mode & S_ISGID) != 0 && folder.group == group);
}

// In a sticky folder only the list's owner, the folder's and root may replace the list.
bool may_not_replace(const list_facts& facts) {
  const walked_folder& folder = list_folder(facts);
  const uid_t user = facts.runner.user;
  return facts.old && !is_root(facts.runner) && (folder.mode & S_ISVTX) != 0 &&
         user != facts.old->owner && user != folder.owner;
}

access_choice decide_access(const list_facts& facts, uid_t new_owner) {
  if (may_not_replace(facts)) return {access_rule::refused, refusal::sticky_folder};
  const runner_ids& runner = facts.runner;
  const bool old_list_vouched =
      facts.old && facts.old->access.found != acl_reading::state::unknown &&
      (is_root(runner) ? root_keeps_old_owner(facts)
                       : placed_only_by(facts.walk, facts.old->owner, runner.user, runner));
  const bool group_kept = old_list_vouched && group_can_be_kept(facts);
  if (group_kept) return {access_rule::kept};
  if (shared_by_folder(facts, new_owner)) return {access_rule::shared_by_folder};
  if (!facts.old || !others_may_read(*facts.old)) return {access_rule::owner_only};
  if (old_list_vouched) return {access_rule::refused, refusal::not_in_group};
  if (own_group_may_write(facts.walk, runner)) {
    return {access_rule::refused, refusal::group_may_write};
  }
  if (unmapped_on_the_way(facts.walk, runner)) {
    return {access_rule::refused, refusal::owners_not_mapped};
  }
  return {access_rule::refused, why_not_shared(facts, new_owner)};
}

}  // namespace

// With an access ACL the group bits are its mask, which bounds every entry but the owner's
// and others', so the bits alone tell whether anyone else may write.
bool changed_only_by(const walked_folder& folder, uid_t member, const runner_ids& runner) {
  return in_set(folder.owner, member, runner) && (folder.mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool may_follow_link(std::span<const walked_folder> walk, uid_t link_owner,
                     const runner_ids& runner) {
  return placed_only_by(walk, link_owner, runner.user, runner);
}

refusal why_link_not_followed(std::span<const walked_folder> walk, const runner_ids& runner) {
  if (own_group_may_write(walk, runner)) return refusal::group_may_write;
  if (unmapped_on_the_way(walk, runner)) return refusal::owners_not_mapped;
  return refusal::link_not_followed;
}

new_list_plan plan_new_list(const list_facts& facts) {
  new_list_plan plan;
  const owner_choice owner = decide_owner(facts);
  plan.owner_by = owner.rule;
  if (owner.rule == owner_rule::refused) {
    plan.access_by = access_rule::refused;
    plan.refused = owner.why;
    return plan;
  }
  const access_choice access = decide_access(facts, owner.owner);
  plan.access_by = access.rule;
  plan.refused = access.why;
  const bool another_owner = owner.rule != owner_rule::runner;
  if (another_owner) plan.owner = owner.owner;
  plan.group = owner.group;
  switch (access.rule) {
    case access_rule::kept:
      plan.group = facts.old->group;
      plan.mode = facts.old->mode & 07777;
      if (facts.old->access.found == acl_reading::state::present) {
        plan.access = facts.old->access.entries;
      }
      plan.widest_mode = plan.mode & 0777;
      break;
    case access_rule::shared_by_folder:
      // Set by the run rather than left to the folder, whose owner may change what it gives
      // new files (or take its set-group-ID bit away) while the run writes.
      plan.access = acl_created_from(facts.folder_default.entries, 0660);
      plan.widest_mode = mode_of_acl(*plan.access);
      if (!plan.group && (list_folder(facts).mode & S_ISGID) != 0) {
        plan.group = list_folder(facts).group;
      }
      break;
    case access_rule::refused:
    case access_rule::owner_only:
      break;
  }
  return plan;
}

bool may_remove_entry(const walked_folder& folder, uid_t entry_owner, const runner_ids& runner) {
  return (folder.mode & S_ISVTX) == 0 || is_root(runner) || runner.user == entry_owner ||
         runner.user == folder.owner;
}

refusal refusal_of_shown_bits(mode_t made, mode_t shown, const new_list_plan& plan) {
  if ((made & 077) != 0 && (plan.widest_mode & 077) != 0) return refusal::bits_of_file_system;
  if ((shown & 077 & ~plan.widest_mode) != 0) return refusal::no_permission_bits;
  return refusal::none;
}

bool asks_old_owner_s_membership(const list_facts& facts) {
  return facts.old && facts.folder_default.found == acl_reading::state::present &&
         facts.old->owner != facts.runner.user;
}
