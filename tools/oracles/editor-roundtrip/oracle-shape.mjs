// Prints the shape of the oracle's copy of the chapter schema (run from a
// folder whose node_modules has the oracle's packages).
import { schema } from '../yjs-oracle/schema.mjs'
import { schemaShape } from './schema-shape.mjs'

console.log(JSON.stringify(schemaShape(schema), null, 1))
