// Prints the shape of a ProseMirror schema (node and mark names, content,
// groups, attributes with their defaults) as JSON, so that two builds of
// the chapter schema can be compared.
export function schemaShape(schema) {
  const attrs = (type) =>
    Object.fromEntries(Object.entries(type.attrs ?? {}).map(([k, a]) => [k, a.hasDefault ? a.default : '(required)']).sort())
  const nodes = {}
  for (const [name, type] of Object.entries(schema.nodes)) {
    nodes[name] = {
      content: type.spec.content ?? '',
      group: type.spec.group ?? '',
      inline: !!type.isInline,
      atom: !!type.spec.atom,
      marks: type.spec.marks ?? null,
      attrs: attrs(type),
    }
  }
  const marks = {}
  for (const [name, type] of Object.entries(schema.marks)) {
    marks[name] = { inclusive: type.spec.inclusive ?? true, excludes: type.spec.excludes ?? null, attrs: attrs(type) }
  }
  return { nodes, marks }
}
