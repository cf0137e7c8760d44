// For component tests: a deeply reactive copy of a value, as a page would
// hold it in its state and hand it to a component's bindable property.
export function reactive<T extends object>(value: T): T {
  const state = $state(value);
  return state;
}
