// Keeps one broken record (a card whose data makes rendering throw) from
// taking the whole screen down: the card is left out instead.
//
// The lists are keyed by position, since records need not carry an id of
// their own, so the boundary of a place outlives its record. It therefore
// tries again whenever its `record` is another one: a refresh that brings a
// valid record to a failed card's place shows that card. An unchanged refresh
// keeps the shown records, so a broken one is not tried again every time.
import { Component } from 'react';

export default class RecordBoundary extends Component {
  constructor(props) {
    super(props);
    this.state = { failed: false, record: props.record };
  }

  static getDerivedStateFromProps(props, state) {
    return props.record === state.record ? null : { failed: false, record: props.record };
  }

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch(error) {
    console.error('Record not shown:', error);
  }

  render() {
    return this.state.failed ? (this.props.fallback ?? null) : this.props.children;
  }
}
