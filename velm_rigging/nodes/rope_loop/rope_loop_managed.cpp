// RopeLoop: the family of managed nodes (a mean sling's cable, a discrete sling's thirteen nodes,
// a grommet's cable), their creation, deletion and refresh, the observation of the end
// connections, dissolving and the colour.

#include <algorithm>
#include <optional>

#include "velm/core/errors.h"
#include "velm/core/settings.h"
#include "velm/core/text.h"
#include "velm/scene/scene.h"
#include "velm_rigging/nodes/rope_loop/rope_loop.h"

namespace velm_rigging {

using velm::NodePtr;
using velm::NodeRef;

namespace {

// Splice bodies translate freely and do not rotate.
constexpr velm::Fixity kSpliceFixity{false, false, false, true, true, true};
constexpr velm::Color kSpliceColor{117, 94, 78};

// Nodes made by one creation; when the creation fails part-way they leave the scene again, so a
// failed creation leaves no stray nodes behind.
class Made {
 public:
  explicit Made(velm::Scene& scene) : scene_(scene) {}
  ~Made() {
    if (done_) return;
    try {
      scene_._unmanage_and_delete(nodes_);
    } catch (...) {
      // The failure of the creation is what the caller needs to see.
    }
  }
  template <class N>
  std::shared_ptr<N> add(std::shared_ptr<N> node) {
    nodes_.push_back(node);
    return node;
  }
  void done() { done_ = true; }

 private:
  velm::Scene& scene_;
  std::vector<NodePtr> nodes_;
  bool done_ = false;
};

}  // namespace

std::string RopeLoop::managed_name(const std::string& suffix) const {
  return scene().available_name_like(name() + velm::MANAGED_NODE_IDENTIFIER + suffix);
}

bool RopeLoop::is_sling() const {
  return data_->type == SLING;
}

bool RopeLoop::is_grommet() const {
  return !is_sling();
}

bool RopeLoop::is_discrete_sling() const {
  return is_sling() && _sling_nodes_present && sling_nodes_model_ != SlingModel::MEAN && eyeA &&
         eyeB;
}

void RopeLoop::update_type() {
  if (is_sling()) {
    if (_grommet_nodes_present) delete_managed_nodes();
    if (!_sling_nodes_present) create_sling_nodes();
  } else {
    if (_sling_nodes_present) delete_managed_nodes();
    if (!_grommet_nodes_present) create_grommet_nodes();
  }
}

void RopeLoop::check_mean_sling_connections() const {
  if (_connections.size() < 2)
    throw velm::ValueError(name() + " needs to have at least two connections");
  // The mean cable runs between the centres of the pins its eyes lie around.
  for (const NodePtr& end : {_connections.front(), _connections.back()})
    if (!std::dynamic_pointer_cast<velm::Circle>(end))
      throw velm::ValueError("Connection " + velm::repr_str(end->name()) + " of sling " +
                             velm::repr_str(name()) + " is a " + end->class_name() +
                             ": a sling of the MEAN model needs circles as its first and last "
                             "connection");
}

void RopeLoop::create_sling_nodes() {
  switch (_slingmodel) {
    case SlingModel::LUMPED:
      return create_sling_nodes_lumped();
    case SlingModel::ACCURATE:
      return create_sling_nodes_accurate();
    case SlingModel::MEAN:
      return create_sling_nodes_mean();
  }
  throw velm::NotImplementedError("Unsupported sling model: " +
                                  std::to_string(static_cast<int>(_slingmodel)));
}

void RopeLoop::create_sling_nodes_mean() {
  velm::Scene& s = scene();
  const size_t n = _connections.size();
  check_mean_sling_connections();
  // From the centre of pin A over the intermediate connections to the centre of pin B.
  std::vector<NodeRef> route{_connections.front()->parent()};
  for (size_t i = 1; i + 1 < n; ++i) route.emplace_back(_connections[i]);
  route.emplace_back(_connections.back()->parent());

  Made made(s);
  auto cable = made.add(
      s.new_cable(managed_name("_main"), {.connections = route, .length = 1.0, .EA = 1.0}));
  // Both eyes may hang on one pin: the cable still has two ends.
  cable->_set_no_loop();
  // The host draws the sling with its eyes and splices, not the cable between the pin centres.
  // The cable keeps no hold on the node, which owns it.
  const std::weak_ptr<const RopeLoop> me = std::dynamic_pointer_cast<const RopeLoop>(self());
  const std::weak_ptr<const velm::Cable> drawn = cable;
  cable->set__get_drawing_data_override([me, drawn](int sag, int circle) {
    if (const auto node = me.lock()) return node->override_mean_drawing_data(sag, circle);
    if (const auto c = drawn.lock()) return c->get_drawing_data(sag, circle);
    return velm::CableDrawingData{};
  });
  made.done();

  main = cable;
  _sling_nodes_present = true;
  sling_nodes_model_ = SlingModel::MEAN;
  _nodes.push_back(main);
  main->set_manager(self());
}

void RopeLoop::create_sling_nodes_lumped() {
  _create_sling_nodes_discrete(false);
}

void RopeLoop::create_sling_nodes_accurate() {
  _create_sling_nodes_discrete(true);
}

void RopeLoop::_create_sling_nodes_discrete(bool) {
  velm::Scene& s = scene();
  if (_connections.empty())
    throw velm::ValueError(name() + " needs to have at least two connections");
  Made made(s);
  const velm::Vector3 half_turn{0, 0, 180};
  auto body = [&](const char* suffix, const velm::Vector3& rotation) {
    return made.add(
        s.new_rigidbody(managed_name(suffix), {.rotation = rotation, .fixed = kSpliceFixity}));
  };
  auto point = [&](const char* suffix, const std::shared_ptr<velm::RigidBody>& on) {
    return made.add(s.new_point(managed_name(suffix), {.parent = on}));
  };
  auto cable = [&](const char* suffix, velm::CableArgs args) {
    args.length = 1.0;
    args.EA = 1.0;
    return made.add(s.new_cable(managed_name(suffix), args));
  };
  auto new_sa1 = body("_spliceA1", velm::Vector3::Zero());
  auto new_sa2 = body("_spliceA2", velm::Vector3::Zero());
  auto new_a1 = point("_spliceA1p", new_sa1);
  auto new_a2 = point("_spliceA2p", new_sa2);
  auto new_sb1 = body("_spliceB1", half_turn);
  auto new_sb2 = body("_spliceB2", half_turn);
  auto new_b1 = point("_spliceB1p", new_sb1);
  auto new_b2 = point("_spliceB2p", new_sb2);
  auto new_main = cable("_main_part", {.endA = new_a1, .endB = new_b1});
  auto new_eyeA =
      cable("_eyeA", {.endA = new_a2, .endB = new_a2, .sheaves = {_connections.front()}});
  auto new_eyeB =
      cable("_eyeB", {.endA = new_b2, .endB = new_b2, .sheaves = {_connections.back()}});
  auto new_spliceA = cable("_spliceA", {.endA = new_a1, .endB = new_a2});
  auto new_spliceB = cable("_spliceB", {.endA = new_b1, .endB = new_b2});
  new_spliceA->set__draw_fat(true);
  new_spliceB->set__draw_fat(true);
  new_spliceA->set_color(kSpliceColor);
  new_spliceB->set_color(kSpliceColor);
  made.done();

  sa1 = new_sa1, sa2 = new_sa2, sb1 = new_sb1, sb2 = new_sb2;
  a1 = new_a1, a2 = new_a2, b1 = new_b1, b2 = new_b2;
  main = new_main, eyeA = new_eyeA, eyeB = new_eyeB, spliceA = new_spliceA, spliceB = new_spliceB;
  _sling_nodes_present = true;
  sling_nodes_model_ = _slingmodel;
  const std::vector<NodePtr> family{spliceA, a1,  sa1,     a2,   sa2,  b1,  sb1,
                                    b2,      sb2, spliceB, main, eyeA, eyeB};
  _nodes.insert(_nodes.end(), family.begin(), family.end());
  for (const NodePtr& node : _nodes) node->set_manager(self());
}

void RopeLoop::create_grommet_nodes() {
  velm::Scene& s = scene();
  const auto c = connections();
  if (c.size() < 2) throw velm::ValueError(name() + " needs to have at least two connections");
  main = s.new_cable(managed_name("_grommet"),
                     {.endA = c[0], .endB = c[0], .sheaves = {c[1]}, .length = 1.0, .EA = 1.0});
  _grommet_nodes_present = true;
  _nodes.push_back(main);
  for (const NodePtr& node : _nodes) node->set_manager(self());
}

void RopeLoop::delete_managed_nodes() {
  const std::vector<NodePtr> family = _nodes;
  scene()._unmanage_and_delete(family);
  _sling_nodes_present = false;
  _grommet_nodes_present = false;
  _remove_observers();
  _nodes.clear();
  main = eyeA = eyeB = spliceA = spliceB = nullptr;
  sa1 = sa2 = sb1 = sb2 = nullptr;
  a1 = a2 = b1 = b2 = nullptr;
}

void RopeLoop::_delete_vfc() {
  HasContainer::_delete_vfc();
  _remove_observers();
}

void RopeLoop::_release_references() {
  HasContainer::_release_references();
  _connections.clear();
  main = eyeA = eyeB = spliceA = spliceB = nullptr;
  sa1 = sa2 = sb1 = sb2 = nullptr;
  a1 = a2 = b1 = b2 = nullptr;
  _model_reference.reset();
}

void RopeLoop::update_node_properties() {
  _remove_observers();
  // The updates read the vectors entry by entry; a set that lost its shape is refused.
  const size_t n = _connections.size();
  const long m = _required_friction_vector_length();
  const auto entries = [](const auto& v, long count) {
    return static_cast<long>(v.size()) == count;
  };
  if (!entries(_reversed, long(n)) || !entries(_offsets, long(n)) ||
      !entries(_max_winding_angles, long(n)) ||
      (m >= 0 && (!entries(_friction_type, m) || !entries(_friction_force_factor, m) ||
                  !entries(_pin_position_cable, m) || !entries(_pin_position_circle, m))))
    throw velm::ValueError("The routing vectors of RopeLoop " + velm::repr_str(name()) +
                           " do not match its connections");
  if (!is_sling()) return _update_grommet_nodes();
  try {
    switch (_slingmodel) {
      case SlingModel::LUMPED:
        return _update_sling_nodes_lumped();
      case SlingModel::MEAN:
        return _update_sling_nodes_mean();
      case SlingModel::ACCURATE:
        return _update_sling_nodes_accurate();
    }
  } catch (const EyeLengthError& e) {
    refuse_eye(e.eye, e.text);
  } catch (const SlingLengthsError& e) {
    refuse_lengths(e);
  }
  throw velm::NotImplementedError("Only lumped and mean models are supported");
}

void RopeLoop::refuse_lengths(const SlingLengthsError& e) const {
  const std::string sling = "Sling " + velm::repr_str(name());
  const RopeLoopUserProperties& d = *data_;
  switch (e.kind) {
    case SlingLengthsError::Kind::SpliceA:
      throw velm::ValueError(sling + ", spliceA_length: " + e.message() +
                             velm::hint_line("set the length of splice A, in m, with "
                                             "spliceA_length in the sling's "
                                             "RopeLoopUserProperties"));
    case SlingLengthsError::Kind::SpliceB:
      throw velm::ValueError(sling + ", spliceB_length: " + e.message() +
                             velm::hint_line("set the length of splice B, in m, with "
                                             "spliceB_length in the sling's "
                                             "RopeLoopUserProperties"));
    case SlingLengthsError::Kind::NoMainPart:
      break;
  }
  // The sum the length leaves no room for, field by field, and a field that alone is longer than
  // the sling (a length in mm, where metres are meant).
  const std::pair<const char*, velm::Num> parts[] = {{"eyeA_length", d.eyeA_length},
                                                     {"eyeB_length", d.eyeB_length},
                                                     {"spliceA_length", d.spliceA_length},
                                                     {"spliceB_length", d.spliceB_length}};
  std::string fields, values, alone;
  double sum = 0.0;
  for (const auto& [field, value] : parts) {
    fields += std::string(fields.empty() ? "" : " + ") + field;
    values += (values.empty() ? "" : " + ") + value.repr();
    sum += value.value();
    if (alone.empty() && value.value() >= d.length.value())
      alone = std::string(field) + " alone, " + value.repr() +
              " m, is as long as the whole sling or longer: every length is in m; ";
  }
  throw velm::ValueError(
      sling + ", length " + velm::repr_real(d.length.value()) + " m with " + fields + " = " +
      values + " = " + velm::pyformat("{:.6g}", velm::Value(sum)) + " m: " + e.message() +
      velm::hint_line(alone +
                      "give the sling a length longer than its eyes and splices together, " +
                      "or shorter eyes and splices"));
}

void RopeLoop::refuse_eye(char eye, const std::string& text) const {
  // The pin the eye hangs on, with its true diameter; a point is a pin of none. A sling without
  // connections (a discrete one checks its lengths before its connections) has none to name.
  std::optional<PinOfEye> pin;
  if (!_connections.empty()) {
    const NodePtr& end = eye == 'A' ? _connections.front() : _connections.back();
    pin.emplace();
    if (const auto circle = std::dynamic_pointer_cast<velm::Circle>(end)) {
      pin->diameter_mm = 2000 * circle->radius();
      pin->named = "pin " + velm::repr_str(end->name()) + " of " +
                   velm::pyformat("{:g}", velm::Value(pin->diameter_mm)) + " mm";
    } else {
      pin->named = "point " + velm::repr_str(end->name()) + ", a pin of 0 mm";
    }
  }
  const std::string field = std::string("eye") + eye + "_length";
  std::string hint;
  try {
    // The pin the length definition measures the eye on: the eye was refused only by one of these
    // two.
    const std::string& definition = data_->length_definition;
    const double dia = resolved_wire().dia.value();
    const double measured_on = definition == NOMINAL_LENGTH ? IMCA_pin_diameter(dia) : 0;
    hint = eye_length_hint(eye, eye == 'A' ? data_->eyeA_length : data_->eyeB_length, dia,
                           definition, measured_on, pin);
  } catch (const velm::Error&) {
    // The rope that would size the eye is not known: the failure is named without a hint.
  }
  throw velm::ValueError("Sling " + velm::repr_str(name()) + ", " + field +
                         (pin ? " on " + pin->named : std::string()) + ": " + text + hint);
}

// ---------------------------------------------------------------------------------------------------
// Observation of the end connections (a mean sling follows its pins)

void RopeLoop::_add_observers() {
  if (_connections.empty()) return;
  const NodePtr me = self();
  _connections.front()->add_observer(me);
  _connections.back()->add_observer(me);
}

void RopeLoop::_remove_observers() {
  const NodePtr me = self();
  for (const NodePtr& c : _connections)
    if (c->is_alive() && c->has_observer(me)) c->remove_observer(me);
}

void RopeLoop::replace_connections(std::vector<NodePtr> nodes) {
  // Nodes that stop being connections stop being observed.
  _remove_observers();
  _connections = std::move(nodes);
}

void RopeLoop::on_observed_node_changed(const NodePtr& changed_node) {
  if (std::find(_connections.begin(), _connections.end(), changed_node) == _connections.end())
    throw velm::ValueError("Unknown observed node");
  if (!is_sling() || _slingmodel != SlingModel::MEAN) return;
  try {
    _update_sling_nodes_mean();
  } catch (const EyeLengthError& e) {
    refuse_eye(e.eye, e.text);
  }
}

// ---------------------------------------------------------------------------------------------------
// Dissolving and colour

void RopeLoop::dissolve() {
  _verify_change_allowed("dissolve");
  _remove_observers();
  if (is_sling() && _slingmodel == SlingModel::MEAN && main) {
    main->set__get_drawing_data_override({});
    std::vector<NodePtr> route = main->connections();
    if (route.size() >= 2 && route.front() == route.back()) {
      // A plain cable whose ends meet would close into a loop: end B gets a point of its own at
      // the same place.
      auto pin = velm::node_as<velm::Point>(route.front(), "The end of a mean sling");
      velm::Scene& s = scene();
      auto copy = s.new_point(s.available_name_like(pin->name() + "_copy_to_avoid_loop"),
                              {.parent = pin->parent(), .position = pin->position()});
      copy->set_manager(pin->manager());
      route.back() = copy;
      {
        velm::ClaimManagement claim(s, main->manager());
        main->set_connections(std::vector<NodeRef>(route.begin(), route.end()));
      }
      main->_unset_no_loop();
    }
  }
  HasContainer::dissolve();
}

void RopeLoop::set_color(const velm::Color& color) {
  check_alive();
  _color = color;
  for (const NodePtr& node : _nodes) node->set_color(color);
}

}  // namespace velm_rigging
